#include "script_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

#include "input_file.h"
#include "quote.h"

namespace panelhost {

std::unique_ptr<ScriptLibrary> ScriptLibrary::open(const std::filesystem::path& file,
                                                   std::string& error) {
    std::error_code ec;
    if (const std::string kind = notARegularFile(file); !kind.empty()) {
        error = "panel library " + printable(file.string()) + ": " + kind;
        return nullptr;
    }
    std::unique_ptr<ScriptLibrary> library(new ScriptLibrary);
    library->file_ = file;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(file.string().c_str());
    if (!module) {
        error = "panel library " + file.string() + ": cannot be loaded (Windows error " +
                std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    library->handle_ = module;
    FARPROC symbol = GetProcAddress(module, "load_zarn_client_script");
#else
    // Relative paths would make dlopen search the library path; a path given is a path.
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    void* handle = dlopen((ec ? file : absolute).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "panel library " + file.string() +
                ": cannot be loaded: " + (why ? why : "unknown reason");
        return nullptr;
    }
    library->handle_ = handle;
    void* symbol = dlsym(handle, "load_zarn_client_script");
#endif
    if (!symbol) {
        error = "panel library " + file.string() + ": has no export named load_zarn_client_script";
        return nullptr;
    }
#if defined(_WIN32)
    library->entry_ = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(symbol));
#else
    library->entry_ = reinterpret_cast<EntryPoint>(symbol);
#endif
    return library;
}

ScriptLibrary::~ScriptLibrary() {
    if (!handle_) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

std::filesystem::path programDirectory() {
#if defined(_WIN32)
    std::vector<char> buffer(32768);
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) {
        return {};
    }
    return std::filesystem::path(std::string(buffer.data(), n)).parent_path();
#else
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
#endif
}

} // namespace panelhost
