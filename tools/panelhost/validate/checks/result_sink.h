// Where a running check puts what it finds. The check's context calls it one call at a time,
// from whichever thread found something; whoever runs the check decides where it goes (the
// runner sends it to the parent process as records, a test may keep it).
#pragma once

#include <cstdint>
#include <string>

#include "checks/findings.h"

namespace panelhost::validate {

class ResultSink {
public:
    virtual ~ResultSink() = default;

    // The next event is about to be delivered: its index (0 for the first) and what it is.
    virtual void beginEvent(std::int64_t index, const std::string& what) = 0;
    // A failure or a warning.
    virtual void finding(const Failure& failure) = 0;
    virtual void note(const std::string& text) = 0;
    // One of the slowest calls, given once the check has run.
    virtual void slowCall(const SlowCall& call) = 0;
    // The check cannot hold this library to its rule, for a reason another check reports.
    virtual void skipped(const std::string& reason) = 0;
    // The check has run to its end; nothing comes after.
    virtual void ended() = 0;
};

} // namespace panelhost::validate
