#include "real_library.h"

#if defined(_WIN32)
#include <windows.h>

#include "tap_files.h"
#else
#include <dlfcn.h>
#endif

namespace script_tap {

// Looked for in the file of a real library before it is loaded: a tap in front of a tap would
// pass each load on round a loop until the stack overflows.
extern const char tapMark[] = "zarn-script-tap: this library records a panel's calls; it is not "
                              "a panel itself";

EntryPoint loadRealLibrary(const std::string& file, std::string& error) {
#if defined(_WIN32)
    // The library's own folder is searched for the DLLs it imports, as for the tap's.
    HMODULE module = LoadLibraryExW(wideName(file).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        if (code == ERROR_BAD_EXE_FORMAT) {
            error = "cannot be loaded: it is not a 32-bit Windows library (Windows error 193)";
        } else if (code == ERROR_MOD_NOT_FOUND) {
            error = "cannot be loaded: a library it needs is missing (Windows error 126)";
        } else {
            error = "cannot be loaded: " + windowsError(code);
        }
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(module, "load_zarn_client_script");
    if (symbol == nullptr) {
        error = "has no export named load_zarn_client_script, so it is no panel";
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
        error = "has no export named load_zarn_client_script, so it is no panel";
        return nullptr;
    }
    return reinterpret_cast<EntryPoint>(symbol);
#endif
}

} // namespace script_tap
