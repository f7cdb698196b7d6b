/*
 * Puts the emulator's path type and message form over the capture reader's file functions: reasons
 * for a failed open or read go through readError together with the file's name. The directory
 * check asks the filesystem library directly and returns a bare reason.
 */
#include "input_file.h"

#include "read_error.h"
#include "regular_file.h"

namespace panelhost {
namespace {

namespace fs = std::filesystem;

} // namespace

std::string notARegularFile(const fs::path& file) {
    return capture::notARegularFile(file.string());
}

std::optional<std::string> readInputFile(const fs::path& file, const std::string& what,
                                         std::string& error) {
    std::string text;
    std::string why;
    if (!capture::readWholeFile(file.string(), text, why, what)) {
        error = readError(file.string(), why);
        return std::nullopt;
    }
    return text;
}

bool InputStream::open(const fs::path& file, const std::string& what, std::string& error) {
    // Kept because read has no path of its own to name in an error.
    name_ = file.string();
    std::string why;
    if (!file_.open(name_, why, what)) {
        error = readError(name_, why);
        return false;
    }
    return true;
}

long InputStream::read(char* buffer, std::size_t size, std::string& error) {
    std::string why;
    const long long n = file_.read(buffer, size, why);
    if (n < 0) {
        error = readError(name_, why);
        return -1;
    }
    return static_cast<long>(n);
}

std::string notADirectory(const fs::path& directory) {
    std::error_code ec;
    // The overload with an error code reports failure without throwing. It follows symbolic links,
    // so a link to a directory counts as one.
    const fs::file_status status = fs::status(directory, ec);
    switch (status.type()) {
    case fs::file_type::directory:
        return {};
    case fs::file_type::not_found:
        return "no such directory";
    case fs::file_type::regular:
        return "a regular file, not a directory";
    default:
        // ec separates a failed query from an existing thing of another kind, such as a FIFO.
        return ec ? "cannot be read (" + ec.message() + ")" : "not a directory";
    }
}

} // namespace panelhost
