// A panel library loaded into the process, with its one export looked up by its plain name.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class zarn_client_callback;

namespace panelhost {

class ScriptLibrary {
public:
    using EntryPoint = zarn_client_callback* (*)(zarn_client_callback* host,
                                                 const char* panelDirectory);

    // Loads the library and finds load_zarn_client_script. On failure returns null and sets
    // error to a message naming the file and what went wrong.
    static std::unique_ptr<ScriptLibrary> open(const std::filesystem::path& file,
                                               std::string& error);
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
