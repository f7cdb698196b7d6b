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

std::string notADirectory(const fs::path& directory) {
    std::error_code ec;
    const fs::file_status status = fs::status(directory, ec);
    switch (status.type()) {
    case fs::file_type::directory:
        return {};
    case fs::file_type::not_found:
        return "no such directory";
    case fs::file_type::regular:
        return "a regular file, not a directory";
    default:
        return ec ? "cannot be read (" + ec.message() + ")" : "not a directory";
    }
}

} // namespace panelhost
