#include "side_file.h"

namespace script_tap {
namespace {

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Where the last path component starts.
std::size_t nameStart(const std::string& file) {
    for (std::size_t i = file.size(); i > 0; --i) {
        if (isSeparator(file[i - 1])) {
            return i;
        }
    }
    return 0;
}

// Where the extension of the last component starts (at its dot), or the end.
std::size_t extensionStart(const std::string& file) {
    const std::size_t name = nameStart(file);
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos || dot <= name ? file.size() : dot;
}

bool isAbsolute(const std::string& file) {
    return (!file.empty() && isSeparator(file[0])) ||
           (file.size() >= 2 && file[1] == ':' &&
            ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z')));
}

} // namespace

SideFile parseSideFile(std::string_view text, const std::string& fileName) {
    SideFile side;
    bool sawLibrary = false;
    bool sawCapture = false;
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view row = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const auto hash = row.find('#');
        if (hash != std::string_view::npos) {
            row = row.substr(0, hash);
        }
        row = trimmed(row);
        if (row.empty()) {
            continue;
        }
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        const auto eq = row.find('=');
        if (eq == std::string_view::npos) {
            side.problems.push_back(where + "expected \"library = FILE\" or \"capture = FILE\"");
            continue;
        }
        const std::string_view key = trimmed(row.substr(0, eq));
        const std::string value(trimmed(row.substr(eq + 1)));
        bool* seen = key == "library" ? &sawLibrary : key == "capture" ? &sawCapture : nullptr;
        if (seen == nullptr) {
            side.problems.push_back(where + "unknown setting \"" + std::string(key) +
                                    "\" (library and capture are known)");
            continue;
        }
        if (*seen) {
            side.problems.push_back(where + "a second \"" + std::string(key) + "\"; ignored");
            continue;
        }
        if (value.empty()) {
            side.problems.push_back(where + "\"" + std::string(key) + "\" names no file");
            continue;
        }
        *seen = true;
        (key == "library" ? side.library : side.capture) = value;
    }
    return side;
}

std::string sideFileOf(const std::string& libraryFile) {
    return libraryFile.substr(0, extensionStart(libraryFile)) + ".tap";
}

std::string besideSideFile(const std::string& sideFile, const std::string& file) {
    if (isAbsolute(file)) {
        return file;
    }
    return sideFile.substr(0, nameStart(sideFile)) + file;
}

std::string captureFileOf(const std::string& capture, int n) {
    if (n <= 1) {
        return capture;
    }
    const std::size_t dot = extensionStart(capture);
    return capture.substr(0, dot) + "-" + std::to_string(n) + capture.substr(dot);
}

} // namespace script_tap
