/*
 * Loads a panel library, finds its entry point and unloads it again, by the Windows loader or by
 * dlopen. open() stores the module handle in the new object before it looks up the export, so a
 * failed lookup unloads the library when that object is destroyed. If the plain name is missing, a
 * decorated one is searched for, only to make the error message more useful. The entry point can
 * be used only while the ScriptLibrary lives.
 */
#include "script_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

#include "address_sanitizer.h"
#include "input_file.h"
#include "quote.h"

namespace panelhost {
namespace {

constexpr const char* entryName = "load_zarn_client_script";

#if defined(_WIN32)
// The system's words for an error code, without the line end.
std::string windowsErrorText(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // odd cast. LocalFree releases it and accepts the null that a failure leaves.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    return "Windows error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

// The names in a loaded module's export table.
std::vector<std::string> exportedNames(HMODULE module) {
    // A module handle is the address the image is mapped at, and the header offsets used here are
    // relative to it, so base plus offset reaches each table.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return {};
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An address of 0 means the module has no export table; going on would read the image's own
    // first bytes as one.
    if (nt->Signature != IMAGE_NT_SIGNATURE || entry.VirtualAddress == 0) {
        return {};
    }
    const auto* directory =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    std::vector<std::string> all;
    // Each entry of names is itself an offset from base. The fixed limit bounds the walk whatever
    // count the header gives.
    for (DWORD i = 0; i < directory->NumberOfNames && i < 100000; ++i) {
        all.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    }
    return all;
}
#endif

// What the library exports in place of the plain name, if it exports the function under a
// decorated one: the usual slip of a missing extern "C" or an added calling convention.
std::string decoratedEntry(void* handle) {
#if defined(_WIN32)
    // A decorated name still contains the plain one: 32-bit stdcall gives
    // _load_zarn_client_script@8, where 8 is the size of two 4-byte pointer arguments. The first
    // match is returned.
    for (const std::string& name : exportedNames(static_cast<HMODULE>(handle))) {
        if (name.find(entryName) != std::string::npos) {
            return name;
        }
    }
#else
    // The Itanium C++ ABI name for this signature: 23 and 20 are the lengths of the function and
    // class names, and PKc is const char*. It has to change with the entry point's parameters.
    const char* mangled = "_Z23load_zarn_client_scriptP20zarn_client_callbackPKc";
    if (dlsym(handle, mangled) != nullptr) {
        return mangled;
    }
#endif
    return {};
}

} // namespace

// Null comes back only in builds where open() has its dlmopen branch, which is glibc without
// AddressSanitizer. The two preprocessor conditions have to change together.
const char* ScriptLibrary::noOwnNamespace() {
#if defined(_WIN32)
    return "on Windows the two builds share each DLL they import by name (a process holds one "
           "copy of it), so a difference that lies only in such a DLL is not seen";
#elif defined(PANELHOST_ASAN)
    // A library built with AddressSanitizer brings the sanitizer's runtime into a new namespace
    // a second time, and that copy aborts the process.
    return "this panelhost is built with AddressSanitizer, which cannot load a library apart: "
           "the two builds share each library they import by name, so a difference that lies "
           "only in such a library is not seen";
#elif !defined(__GLIBC__)
    return "this system cannot load a library apart (its C library has no dlmopen): the two "
           "builds share each library they import by name, so a difference that lies only in "
           "such a library is not seen";
#else
    return nullptr;
#endif
}

std::unique_ptr<ScriptLibrary> ScriptLibrary::open(const std::filesystem::path& file,
                                                   std::string& error, LoaderNamespace loader) {
    std::error_code ec;
    if (const std::string kind = notARegularFile(file); !kind.empty()) {
        error = "panel library " + printable(file.string()) + ": " + kind;
        return nullptr;
    }
    std::unique_ptr<ScriptLibrary> library(new ScriptLibrary);
    library->file_ = file;
#if defined(_WIN32)
    (void)loader;
    // The DLLs it imports are looked for beside it first, as beside a host's own program.
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    HMODULE module = LoadLibraryExA((ec ? file : absolute).string().c_str(), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        // Read before anything else, as a later system call may overwrite the thread's last error.
        const DWORD code = GetLastError();
        error = "panel library " + file.string() + ": cannot be loaded (" + windowsErrorText(code) +
                ")";
        if (code == ERROR_MOD_NOT_FOUND) {
            error += ": a DLL it imports is missing";
        } else if (code == ERROR_BAD_EXE_FORMAT) {
            error += ": it is not a 32-bit Windows DLL";
        }
        return nullptr;
    }
    library->handle_ = module;
    FARPROC symbol = GetProcAddress(module, entryName);
#else
    // Relative paths would make dlopen search the library path; a path given is a path.
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    // The pointer refers to the text inside file or absolute, so it is valid only while they are.
    const char* path = (ec ? file : absolute).c_str();
    void* handle = nullptr;
#if defined(__GLIBC__) && !defined(PANELHOST_ASAN)
    if (loader == LoaderNamespace::Own) {
        // RTLD_NOW makes an undefined function fail here, with a message, rather than in the
        // middle of a script call. RTLD_LOCAL keeps the library's symbols from being used to
        // resolve libraries loaded later.
        handle = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
    } else {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
#else
    (void)loader;
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle) {
        // dlerror clears the message as it returns it, so it is called once and the result kept.
        const char* why = dlerror();
        error = "panel library " + file.string() +
                ": cannot be loaded: " + (why ? why : "unknown reason");
        return nullptr;
    }
    library->handle_ = handle;
    void* symbol = dlsym(handle, entryName);
#endif
    if (!symbol) {
        error = "panel library " + file.string() + ": has no export named " + entryName;
        // This search needs the library still loaded; the return below destroys the object and
        // unloads it.
        const std::string decorated = decoratedEntry(library->handle_);
        if (!decorated.empty()) {
            error += "; it exports " + decorated +
                     ", a decorated name: declare the export extern \"C\" with the default "
                     "calling convention (ZARN_SCRIPT_EXPORT in host_link/export.h)";
        }
        return nullptr;
    }
#if defined(_WIN32)
    library->entry_ = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(symbol));
#else
    library->entry_ = reinterpret_cast<EntryPoint>(symbol);
#endif
    return library;
}

// The handle is null when open() failed to load the file. Otherwise script objects from the
// library have to be gone by now, since unloading may unmap their code.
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
    // A length equal to the buffer size means the path was cut, and a cut path would name the
    // wrong directory.
    if (n == 0 || n >= buffer.size()) {
        return {};
    }
    return std::filesystem::path(std::string(buffer.data(), n)).parent_path();
#else
    std::error_code ec;
    // This link to the running program is a Linux feature. Where it cannot be read, the error code
    // yields an empty path instead of an exception.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
#endif
}

} // namespace panelhost
