// The side file beside the script tap: which library it stands in for and where it writes the
// capture. A line "library = FILE", a line "capture = FILE" (optional), comments after '#'.
// Relative file names are taken from the side file's own folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace script_tap {

struct SideFile {
    std::string library;               // as written; empty when the file names none
    std::string capture;               // as written; empty: forward without a capture
    std::vector<std::string> problems; // "FILE:LINE: what", for lines that were not used
};

SideFile parseSideFile(std::string_view text, const std::string& fileName);

// The side file of a library file: the same name with the extension .tap.
std::string sideFileOf(const std::string& libraryFile);

// file as the side file names it: relative names are taken from the side file's folder.
std::string besideSideFile(const std::string& sideFile, const std::string& file);

// The capture file of the n-th script object (from 1): the named file for the first, the name
// with "-n" before its extension for the others.
std::string captureFileOf(const std::string& capture, int n);

} // namespace script_tap
