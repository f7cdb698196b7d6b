// The tap's two faces: the script object the host holds (TapScript) and the host object the real
// script holds (HostSide). Every call goes on to the other side unchanged, with the same data
// pointer, and its result comes back unchanged, so each side's buffers return to it exactly as
// before; the recorder writes each call as it passes.
#pragma once

#include <string>

#include "capture_recorder.h"
#include "host_link/zarn_client_callback.h"
#include "real_library.h"

namespace script_tap {

// Says what went wrong; the tap reports it on the debug output.
using Report = void (*)(const std::string& message);

class HostSide final : public zarn_client_callback {
public:
    HostSide(zarn_client_callback* host, capture::Recorder& recorder, Report report)
        : host_(host), recorder_(recorder), report_(report) {}
    ~HostSide() override = default;

    char* callback(void* data, int type) override;

private:
    zarn_client_callback* host_;
    capture::Recorder& recorder_;
    Report report_;
};

class TapScript final : public zarn_client_callback {
public:
    // Creates the real script object through entry, talking to the host through a HostSide,
    // and returns the tap in front of it; null when entry gives no object. captureFile empty:
    // nothing is recorded. comments head the capture.
    static zarn_client_callback* create(zarn_client_callback* host, const char* panelDirectory,
                                        EntryPoint entry, const std::string& captureFile,
                                        const std::vector<std::string>& comments, Report report);

    char* callback(void* data, int type) override;

#if ZARN_EXPLICIT_DELETING_DESTRUCTOR
    // The host's flags go on to the real object as they came.
    void* scalar_deleting_destructor(unsigned int flags) override;
#endif
    ~TapScript() override;

private:
    TapScript(zarn_client_callback* host, Report report)
        : hostSide_(host, recorder_, report), report_(report) {}
    void reportFailure();

    capture::Recorder recorder_;
    HostSide hostSide_;
    zarn_client_callback* real_ = nullptr;
    Report report_;
};

} // namespace script_tap
