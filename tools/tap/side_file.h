// The side file beside the script tap: which library it stands in for and where it writes the
// capture, as a facility engineer writes it in a plain text editor.
//
//   # a comment: '#' first on a line (blanks before it allowed)
//   library = Vantrel.real.dll
//   capture = "C:\captures\studio#2.capture"   # after a quoted name, a comment may follow
//
// Keys in any case; blanks around '=' and the name are dropped; a name may stand in double or
// single quotes, and an unquoted one runs to the end of the line, '#' included. The text may be
// UTF-8 (with a byte-order mark or without), UTF-16 in either byte order, or, on Windows, the
// system's code page; lines may end in CR LF. A line that is not understood is skipped and
// named in problems; none is fatal. Relative file names are taken from the side file's folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace script_tap {

struct SideFile {
    std::vector<std::string> libraries; // as written, in order: each is tried if those above fail
    std::string capture;                // as written; empty: forward without a capture
    std::vector<std::string> problems;  // "FILE:LINE: what", for what was not used
};

// Turns text that is neither UTF-8 nor UTF-16 into UTF-8 (the system's code page on Windows).
using LegacyText = std::string (*)(std::string_view bytes);

// bytes: the file's content, in any of the encodings above; legacy null keeps such bytes as they
// are. Every name comes out in UTF-8.
SideFile parseSideFile(std::string_view bytes, const std::string& fileName,
                       LegacyText legacy = nullptr);

// The side file of a library file: the same name with the extension .tap.
std::string sideFileOf(const std::string& libraryFile);

// The real library the tap loads when its side file names none that loads: beside the tap, its
// own name with ".real" before the extension (Vantrel.dll -> Vantrel.real.dll).
std::string defaultLibraryOf(const std::string& tapFile);

// file as the side file names it: relative names are taken from the side file's folder.
std::string besideSideFile(const std::string& sideFile, const std::string& file);

// The n-th name a capture may take (from 1): the named file, then the name with "-n" before its
// extension.
std::string captureFileOf(const std::string& capture, int n);

// text with every control byte written \xHH, so that a name from a file cannot move the cursor
// or ring the bell of the screen a message is read on. Bytes above 127 stay: on Windows they are
// a name in the facility's code page.
std::string printable(std::string_view text);

} // namespace script_tap
