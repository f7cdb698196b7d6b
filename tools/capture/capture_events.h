// A capture seen as what a host did: the calls it made into the script, each with the calls the
// script made back while it ran and what it returned. Replay, diff and the scenario writer walk
// these one at a time, as the capture is read: what they hold of it is the event at hand.
#pragma once

#include <string>
#include <vector>

#include "capture_reader.h"

namespace capture {

struct Event {
    CallRecord call;               // the host's call: load, a revertive, ... destroy
    std::vector<CallRecord> calls; // the script's calls to the host while it ran
    bool returned = false;         // result is its return line
    CallRecord result;
    // The last event of a capture that ends early, without its return line: the script may have
    // made more calls in it than the capture holds.
    bool cut = false;
    // The line after the event's last one: where a call that came beyond it would stand.
    int endLine = 0;
};

class EventReader {
public:
    explicit EventReader(CaptureReader& reader) : reader_(reader) {}

    // The next event, in order. False at the end of the capture and on a fault: failed() tells
    // them apart. A call of the host made while the script was calling the host cannot be
    // replayed, and is refused with its line.
    bool next(Event& event);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Once next() has given the last event: the capture ends before the session it records did
    // (it holds no destruction), or its last line was cut.
    bool endedEarly() const { return reader_.cut() || !reader_.sessionEnded(); }
    // Why, in words, when it did; empty otherwise.
    std::string endedEarlyWhy() const;
    const std::string& file() const { return reader_.file(); }
    CaptureReader& reader() { return reader_; }

private:
    CaptureReader& reader_;
    CallRecord pending_; // the host's call that begins the next event
    bool started_ = false;
    bool hasPending_ = false;
    int lastLine_ = 0; // of the latest call read
    std::string error_;
};

} // namespace capture
