#include "tap_script.h"

#include <new>

namespace script_tap {
namespace {

void reportIfFailed(capture::Recorder& recorder, Report report) {
    if (recorder.failed() && report != nullptr) {
        report(recorder.takeError());
    }
}

} // namespace

char* HostSide::callback(void* data, int type) {
    if (type == zarn_type::handBack) {
        // Recorded before the host has it: a host that fails on it still leaves the line.
        recorder_.handBack(data);
        reportIfFailed(recorder_, report_);
        return host_->callback(data, type);
    }
    if (!recorder_.recording()) {
        return host_->callback(data, type);
    }
    const std::int64_t start = recorder_.now();
    char* result = host_->callback(data, type);
    if (type == zarn_type::command) {
        recorder_.command(static_cast<const char*>(data), result, start);
    } else {
        recorder_.otherCall(type, data, result, start);
    }
    reportIfFailed(recorder_, report_);
    return result;
}

zarn_client_callback* TapScript::create(zarn_client_callback* host, const char* panelDirectory,
                                        EntryPoint entry, const std::string& captureFile,
                                        const std::vector<std::string>& comments, Report report) {
    TapScript* tap = new (std::nothrow) TapScript(host, report);
    if (tap == nullptr) {
        // No room for the tap: the panel works all the same, unrecorded.
        return entry(host, panelDirectory);
    }
    std::string error;
    if (!captureFile.empty() && !tap->recorder_.open(captureFile, comments, error) &&
        report != nullptr) {
        report(error + "; the panel runs without a capture");
    }
    tap->recorder_.beginLoad(panelDirectory, host != nullptr);
    tap->real_ = entry(host != nullptr ? &tap->hostSide_ : nullptr, panelDirectory);
    tap->recorder_.endLoad(tap->real_ != nullptr);
    tap->reportFailure();
    if (tap->real_ == nullptr) {
        delete tap;
        return nullptr;
    }
    return tap;
}

void TapScript::reportFailure() {
    reportIfFailed(recorder_, report_);
}

char* TapScript::callback(void* data, int type) {
    recorder_.beginCall(data, type);
    reportFailure();
    char* result = nullptr;
    try {
        result = real_->callback(data, type);
    } catch (...) {
        // Not the tap's to judge: it goes on to the host as it came.
        recorder_.abandonCall();
        throw;
    }
    recorder_.endCall(type, result);
    reportFailure();
    return result;
}

#if ZARN_EXPLICIT_DELETING_DESTRUCTOR
void* TapScript::scalar_deleting_destructor(unsigned int flags) {
    zarn_client_callback* real = real_;
    real_ = nullptr;
    recorder_.beginDestroy(true, flags);
    real->scalar_deleting_destructor(flags);
    recorder_.endDestroy();
    reportFailure();
    return zarn_client_callback::scalar_deleting_destructor(flags);
}
#endif

TapScript::~TapScript() {
    if (real_ != nullptr) {
        recorder_.beginDestroy(false, 0);
        zarn_destroy(real_);
        real_ = nullptr;
        recorder_.endDestroy();
        reportFailure();
    }
}

} // namespace script_tap
