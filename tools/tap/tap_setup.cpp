#include "tap_setup.h"

#include <algorithm>
#include <vector>

#include "side_file.h"
#include "tap_files.h"

namespace script_tap {
namespace {

// A capture name and this many numbered siblings are tried before the tap gives up recording.
constexpr int captureSiblings = 9999;

std::string nameOf(const std::string& file) {
    const auto slash = file.find_last_of("/\\");
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// A name that runs on past the file name into what was meant as a comment.
std::string commentHint(const std::string& file) {
    // The blank before '#' is required, so a name such as studio#2.capture gets no hint.
    return file.find(" #") != std::string::npos || file.find("\t#") != std::string::npos
               ? " ('#' begins a comment only at the start of a line)"
               : "";
}

} // namespace

Setup prepare(const std::string& self, Loader load, Report report) {
    Setup setup;
    if (self.empty()) {
        report("cannot tell which file the tap was loaded from, so neither its side file nor a "
               "real library beside it can be found; the host gets no panel (the export returns "
               "null)");
        return setup;
    }
    setup.sideFile = sideFileOf(self);
    const std::string fallback = defaultLibraryOf(self);
    std::vector<std::string> candidates;
    std::string bytes;
    std::string why;
    if (!readRegularFile(setup.sideFile, sideFileLimit, bytes, why)) {
        const std::string hint =
            fileExists(setup.sideFile + ".txt")
                ? " (there is a " + nameOf(setup.sideFile) + ".txt: the editor added .txt)"
                : "";
        report("side file " + setup.sideFile + ": cannot be read: " + why + hint +
               "; the tap loads " + fallback + " and records nothing");
    } else {
        const SideFile side = parseSideFile(bytes, setup.sideFile, fromSystemCodePage);
        for (const auto& problem : side.problems) {
            report(problem);
        }
        for (const auto& library : side.libraries) {
            candidates.push_back(besideSideFile(setup.sideFile, library));
        }
        if (candidates.empty()) {
            report("side file " + setup.sideFile +
                   ": names no real library (library = FILE); the tap loads " + fallback);
        }
        if (side.capture.empty()) {
            report("side file " + setup.sideFile +
                   ": names no capture (capture = FILE); the calls are passed on unrecorded");
        } else {
            setup.capture = besideSideFile(setup.sideFile, side.capture);
        }
    }
    // Counted before the default joins the list, so i < named below tells a library of the side
    // file from the default. With two named libraries the default sits at index 2, and 2 < 2 gives
    // fromSideFile = false. A side file that names the default itself adds no second entry, and
    // the flag is then true.
    const std::size_t named = candidates.size();
    if (std::find(candidates.begin(), candidates.end(), fallback) == candidates.end()) {
        candidates.push_back(fallback);
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& file = candidates[i];
        why.clear();
        // The file is searched for the mark before load is called, so a tap is turned away without
        // being loaded.
        const Holds holds = fileHolds(file, tapMark, why);
        if (holds == Holds::Unreadable) {
            report("real library " + file + ": cannot be read: " + why + commentHint(file));
            continue;
        }
        if (holds == Holds::Yes) {
            report("real library " + file + " is " +
                   (file == self ? "the tap itself" : "a script tap") +
                   ": a tap loads a panel, never a tap (round a loop it would call itself until "
                   "the host crashes), so it is not loaded");
            continue;
        }
        EntryPoint entry = load(file, why);
        if (entry == nullptr) {
            report("real library " + file + ": " + why + commentHint(file));
            continue;
        }
        if (i > 0) {
            report("the panel runs on " + file);
        }
        setup.entry = entry;
        setup.library = file;
        setup.fromSideFile = i < named;
        return setup;
    }
    report("no real library could be loaded, so the host gets no panel (the export returns "
           "null): name the panel's library in " +
           setup.sideFile + " (library = FILE) or put it beside the tap as " + fallback);
    // entry is null here, but sideFile and, if one was named, capture are filled in, so a caller
    // has to test entry.
    return setup;
}

CaptureNames::Claimed CaptureNames::claim(const std::string& capture, int object) {
    std::lock_guard<std::mutex> lock(mutex_);
    Claimed claimed;
    std::string earlier; // the first name a file from before the session had
    int sibling = 0;     // the number of the last name another object of this session had
    for (int n = 1; n <= 1 + captureSiblings; ++n) {
        const std::string file = captureFileOf(capture, n);
        if (objectOf_.count(n) > 0) {
            sibling = n;
            continue;
        }
        if (earlier_.count(n) > 0) {
            // Said when the first object passed it.
            continue;
        }
        if (const std::string kind = notARegularFile(file); !kind.empty()) {
            claimed.why = "capture " + file + ": " + kind + ", and a capture is a file";
            return claimed;
        }
        std::string reason;
        switch (makeNewFile(file, reason)) {
        case Made::Made:
            objectOf_[n] = object;
            claimed.file = file;
            claimed.index = n;
            if (!earlier.empty()) {
                claimed.said = "capture " + earlier +
                               " is there already, from before this session, and is left as it "
                               "is: script object " +
                               std::to_string(object) + " is recorded in " + file;
            } else if (n > 1) {
                claimed.said =
                    "script object " + std::to_string(object) + " is recorded in " + file;
                if (sibling > 0) {
                    claimed.said += ": " + captureFileOf(capture, sibling) + " is script object " +
                                    std::to_string(objectOf_[sibling]) +
                                    "'s (each script object of a session has a capture of its "
                                    "own)";
                }
            }
            return claimed;
        case Made::Taken:
            earlier_.insert(n);
            if (earlier.empty()) {
                earlier = file;
            }
            break;
        case Made::Failed:
            claimed.why = "capture " + file + ": cannot be written: " + reason;
            return claimed;
        }
    }
    claimed.why = "capture " + capture + ": it and the next " + std::to_string(captureSiblings) +
                  " numbered names are all taken";
    return claimed;
}

} // namespace script_tap
