// The script tap's export. A facility puts the tap where the host loads the panel's library;
// the side file beside it (same name, extension .tap) names the real library and the capture.
// What goes wrong is reported on the debug output and the standard error, each once; whenever
// a real library loads, the panel works, with a capture or without one.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "host_link/export.h"
#include "panel_version.h"
#include "platform/debug_output.h"
#include "side_file.h"
#include "tap_files.h"
#include "tap_setup.h"

namespace script_tap {
// The release, where a user reads it: in the library's bytes, whole (strings shows it; an object
// of external linkage is kept as it is written), and in the first lines of every capture.
extern const char tapRelease[];
const char tapRelease[] = "script tap release " PANEL_VERSION;
} // namespace script_tap

namespace {

using namespace script_tap;

void report(const std::string& message) {
    const std::string line = "tap: " + printable(message) + "\n";
    platform::debugOutput(line.c_str());
#if defined(_WIN32)
    // The debug output is the standard error elsewhere; here a console or a log may read both.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
#endif
}

// Capture problems of later objects would repeat the first one.
void reportCaptureOnce(const std::string& message) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        report(message);
    }
}

std::string ownFile() {
    return libraryFileOf(reinterpret_cast<const void*>(&load_zarn_client_script));
}

// The capture of the n-th script object; empty when it goes unrecorded.
std::string captureOf(const Setup& setup, int n) {
    static CaptureNames names;
    if (setup.capture.empty()) {
        return {};
    }
    const CaptureNames::Claimed claimed = names.claim(setup.capture, n);
    if (claimed.file.empty()) {
        reportCaptureOnce(claimed.why + "; the panel runs without a capture");
        return {};
    }
    if (!claimed.said.empty()) {
        report(claimed.said);
    }
    std::string why;
    const std::string name = runtimeFileName(claimed.file, why);
    if (name.empty()) {
        reportCaptureOnce("capture " + claimed.file + ": cannot be written: " + why +
                          "; the panel runs without a capture");
    }
    return name;
}

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    EntryPoint entry = nullptr;
    std::string capture;
    std::vector<std::string> comments;
    try {
        static const Setup setup = prepare(ownFile(), loadRealLibrary, report);
        // Hosts that create objects on threads of their own still number them apart.
        static std::atomic<int> objects{0};
        entry = setup.entry;
        if (entry == nullptr) {
            return nullptr;
        }
        const int n = ++objects;
        capture = captureOf(setup, n);
        comments.push_back("written by the " + std::string(tapRelease) + ": " + setup.library +
                           " (script object " + std::to_string(n) + "), " +
                           (setup.fromSideFile
                                ? "as " + setup.sideFile + " says"
                                : "the default, as " + setup.sideFile + " names none that loads"));
    } catch (...) {
        report("out of memory while starting; the panel runs without a capture");
        return entry != nullptr ? entry(host, panelDirectory) : nullptr;
    }
    return TapScript::create(host, panelDirectory, entry, capture, comments, reportCaptureOnce);
}
