// The script tap's export. A facility puts the tap where the host loads the panel's library;
// the side file beside it (same name, extension .tap) names the real library and the capture.
// What goes wrong is reported once on the debug output; whenever the real library loads, the
// panel works, with a capture or without one.
#include <atomic>
#include <string>
#include <vector>

#include "host_link/export.h"
#include "platform/debug_output.h"
#include "real_library.h"
#include "side_file.h"
#include "tap_script.h"

namespace {

using namespace script_tap;

void report(const std::string& message) {
    platform::debugOutput(("tap: " + message + "\n").c_str());
}

// Capture problems of later objects would repeat the first one.
void reportCaptureOnce(const std::string& message) {
    static bool reported = false;
    if (!reported) {
        reported = true;
        report(message);
    }
}

struct Setup {
    EntryPoint entry = nullptr;
    std::string library;
    std::string capture;
    std::string sideFile;
};

Setup makeSetup() {
    Setup setup;
    const std::string self = libraryFileOf(reinterpret_cast<const void*>(&load_zarn_client_script));
    if (self.empty()) {
        report("cannot tell which file the tap was loaded from, so its side file cannot be "
               "found; the panel cannot be loaded");
        return setup;
    }
    setup.sideFile = sideFileOf(self);
    std::string text;
    std::string error;
    if (!readWholeFile(setup.sideFile, text, error)) {
        report("side file " + setup.sideFile + ": cannot be read (" + error +
               "); it names the real library (library = FILE) and the capture (capture = "
               "FILE), and the panel cannot be loaded without it");
        return setup;
    }
    const SideFile side = parseSideFile(text, setup.sideFile);
    for (const auto& problem : side.problems) {
        report(problem);
    }
    if (side.library.empty()) {
        report("side file " + setup.sideFile +
               ": names no real library (library = FILE); the panel cannot be loaded");
        return setup;
    }
    setup.library = besideSideFile(setup.sideFile, side.library);
    EntryPoint entry = loadRealLibrary(setup.library, error);
    if (entry == nullptr) {
        report("real library " + setup.library + " (from " + setup.sideFile + "): " + error);
        return setup;
    }
    if (entry == &load_zarn_client_script) {
        report("side file " + setup.sideFile + ": the real library " + setup.library +
               " is the tap itself; the panel cannot be loaded");
        return setup;
    }
    setup.entry = entry;
    if (side.capture.empty()) {
        report("side file " + setup.sideFile +
               ": names no capture (capture = FILE); the calls are passed on unrecorded");
    } else {
        setup.capture = besideSideFile(setup.sideFile, side.capture);
    }
    return setup;
}

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    EntryPoint entry = nullptr;
    std::string capture;
    std::vector<std::string> comments;
    try {
        static const Setup setup = makeSetup();
        // Hosts that create objects on threads of their own still number them apart.
        static std::atomic<int> objects{0};
        entry = setup.entry;
        if (entry == nullptr) {
            return nullptr;
        }
        const int n = ++objects;
        capture = setup.capture.empty() ? "" : captureFileOf(setup.capture, n);
        comments.push_back("written by the script tap: " + setup.library + " (script object " +
                           std::to_string(n) + "), as " + setup.sideFile + " says");
    } catch (...) {
        report("out of memory while starting; the panel runs without a capture");
        return entry != nullptr ? entry(host, panelDirectory) : nullptr;
    }
    return TapScript::create(host, panelDirectory, entry, capture, comments, reportCaptureOnce);
}
