// What the tap decides once per process from its own file and its side file: which real library
// it stands in for and the capture the script objects are recorded in. It finds the panel
// whenever it can (a bad line is skipped, a library that does not load gives way to the next
// one named, then to the default beside the tap) and never loads a tap.
#pragma once

#include <map>
#include <mutex>
#include <set>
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

// The capture files of one process's script objects. Each object gets the first name of NAME,
// NAME-2, NAME-3, ... that nothing is there of, and every numbered name is announced: as the
// capture of one more object of the session, or in place of a file that was there before it
// (which is left as it is). A folder or a device in the way stops the recording, whatever its
// name: a capture is a regular file, and the tap writes nothing beside a device.
class CaptureNames {
public:
    struct Claimed {
        std::string file; // empty: no capture (why says so)
        int index = 0;    // its number: 1 for NAME itself
        std::string said; // the announcement of a numbered name; empty for NAME
        std::string why;
    };
    // Thread-safe: hosts may make script objects on threads of their own.
    Claimed claim(const std::string& capture, int object);

private:
    std::mutex mutex_;
    std::map<int, int> objectOf_; // a name's number -> the object it was made for
    std::set<int> earlier_;       // numbers of names taken by files from before the session
};

} // namespace script_tap
