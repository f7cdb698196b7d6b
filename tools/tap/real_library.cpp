#include "real_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace script_tap {

EntryPoint loadRealLibrary(const std::string& file, std::string& error) {
#if defined(_WIN32)
    // The library's own folder is searched for the DLLs it imports, as for the tap's.
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot be loaded (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(module, "load_zarn_client_script");
    if (symbol == nullptr) {
        error = "has no export named load_zarn_client_script";
        return nullptr;
    }
    return reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(symbol));
#else
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = std::string("cannot be loaded: ") + (why != nullptr ? why : "unknown reason");
        return nullptr;
    }
    void* symbol = dlsym(handle, "load_zarn_client_script");
    if (symbol == nullptr) {
        error = "has no export named load_zarn_client_script";
        return nullptr;
    }
    return reinterpret_cast<EntryPoint>(symbol);
#endif
}

std::string libraryFileOf(const void* address) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return {};
    }
    char name[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(module, name, sizeof name);
    return n == 0 || n >= sizeof name ? std::string() : std::string(name, n);
#else
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
#endif
}

bool readWholeFile(const std::string& file, std::string& content, std::string& error) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    content.clear();
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
        content.append(block, n);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = "a read failed";
        return false;
    }
    return true;
}

} // namespace script_tap
