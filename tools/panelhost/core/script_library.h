// A panel library loaded into the process, with its one export looked up by its plain name.
// Two builds of one panel loaded side by side each bind their own dependencies only when each
// has a namespace of the dynamic loader to itself: in one namespace the second build's string
// library, of the same name as the first's, is taken for the first's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class zarn_client_callback;

namespace panelhost {

enum class LoaderNamespace {
    Shared, // the program's: the library binds to what is loaded already
    Own,    // a new one (glibc's dlmopen), with a copy of its own of every library it needs
};

class ScriptLibrary {
public:
    using EntryPoint = zarn_client_callback* (*)(zarn_client_callback* host,
                                                 const char* panelDirectory);

    // Loads the library and finds load_zarn_client_script. On failure returns null and sets
    // error to a message naming the file and what went wrong. Where no namespace of its own can
    // be had (noOwnNamespace), Own loads into the program's.
    static std::unique_ptr<ScriptLibrary> open(const std::filesystem::path& file,
                                               std::string& error,
                                               LoaderNamespace loader = LoaderNamespace::Shared);
    // Why this program cannot give a library a namespace of its own; null when it can.
    static const char* noOwnNamespace();
    ~ScriptLibrary();
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;

    EntryPoint entryPoint() const { return entry_; }
    const std::filesystem::path& file() const { return file_; }

private:
    ScriptLibrary() = default;
    void* handle_ = nullptr;
    EntryPoint entry_ = nullptr;
    std::filesystem::path file_;
};

// The directory of the running program, empty when it cannot be told.
std::filesystem::path programDirectory();

} // namespace panelhost
