// What the tap decides once per process from its own file and its side file: which real library
// it stands in for and the capture the script objects are recorded in. It finds the panel
// whenever it can (a bad line is skipped, a library that does not load gives way to the next
// one named, then to the default beside the tap) and never loads a tap.
#pragma once

#include <string>

#include "real_library.h"
#include "tap_script.h"

namespace script_tap {

// The largest side file read: a side file is a few lines, anything longer is no side file.
constexpr std::size_t sideFileLimit = 64 * 1024;

struct Setup {
    EntryPoint entry = nullptr; // null: no real library could be loaded
    std::string library;        // the file entry came from
    std::string capture;        // as named, beside the side file; empty: nothing is recorded
    std::string sideFile;
    bool fromSideFile = false; // the side file named library (else it is the default)
};

using Loader = EntryPoint (*)(const std::string& file, std::string& error);

// self: the tap's own file. Every problem goes to report, each once.
Setup prepare(const std::string& self, Loader load, Report report);

// Claims a capture file for one script object: the first name from captureFileOf(capture, from)
// on that nothing is there of; its number goes to index. Empty, with why set, when none can be
// made. skipped: a name was taken by a file that was there already.
std::string claimCapture(const std::string& capture, int from, int& index, bool& skipped,
                         std::string& why);

} // namespace script_tap
