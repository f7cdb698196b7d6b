/*
 * Formats what a check reports with the matching builder from results.h and hands the line
 * straight to the descriptor, keeping no buffer of its own. beginEvent writes no record and only
 * updates the shared progress.
 */
#include "runner/record_sink.h"

#include "runner/results.h"

namespace panelhost::validate {

void RecordSink::beginEvent(std::int64_t index, const std::string& what) {
    progress_.mark(index, what);
}

void RecordSink::finding(const Failure& failure) {
    writeAll(fd_, failureRecord(failure));
}

void RecordSink::note(const std::string& text) {
    writeAll(fd_, noteRecord(text));
}

void RecordSink::slowCall(const SlowCall& call) {
    writeAll(fd_, slowRecord(call));
}

void RecordSink::skipped(const std::string& reason) {
    writeAll(fd_, skipRecord(reason));
}

// Without this record the runner counts even an exit with status 0 as a failure.
void RecordSink::ended() {
    writeAll(fd_, endRecord());
}

} // namespace panelhost::validate
