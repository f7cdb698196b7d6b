/*
 * Groups the lines of a capture into events with one line of lookahead, since an event is known to
 * be over only when the next host call has been read or the reader stops. next() keeps that extra
 * line in pending_ and starts the following event from it. lastLine_ follows the latest line read,
 * so that the final event, with no line after it, still gets an endLine.
 */
#include "capture_events.h"

namespace capture {

bool EventReader::next(Event& event) {
    if (failed()) {
        return false;
    }
    if (!started_) {
        started_ = true;
        hasPending_ = reader_.next(pending_);
        lastLine_ = pending_.lineNumber;
    }
    if (!hasPending_) {
        error_ = reader_.error();
        return false;
    }
    hasPending_ = false;
    event.call = std::move(pending_);
    event.calls.clear();
    event.returned = false;
    event.cut = false;
    CallRecord line;
    while (reader_.next(line)) {
        lastLine_ = line.lineNumber;
        if (line.direction == Direction::ScriptToHost) {
            event.calls.push_back(std::move(line));
            continue;
        }
        // A return does not close the event: script calls after it still join. It is tested before
        // the depth, so a return is never refused as a nested host call.
        if (line.call() == Call::Return) {
            event.result = std::move(line);
            event.returned = true;
            continue;
        }
        if (line.depth > 0) {
            error_ = reader_.file() + ":" + std::to_string(line.lineNumber) +
                     ": the host called the script while the script was calling the host; such "
                     "a call cannot be replayed";
            return false;
        }
        pending_ = std::move(line);
        hasPending_ = true;
        event.endLine = pending_.lineNumber;
        return true;
    }
    if (reader_.failed()) {
        error_ = reader_.error();
        return false;
    }
    event.endLine = lastLine_ + 1;
    event.cut = endedEarly() && !event.returned;
    return true;
}

std::string EventReader::endedEarlyWhy() const {
    if (reader_.cut()) {
        return "its last line was cut while it was written";
    }
    if (!reader_.sessionEnded()) {
        return "it ends before the script object's destruction (the recording stopped there, "
               "or the host died)";
    }
    return {};
}

} // namespace capture
