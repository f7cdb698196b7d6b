#include "capture_events.h"

#include "capture_format.h"

namespace capture {

std::optional<std::vector<Event>> eventsOf(const Capture& capture, std::string& error) {
    std::vector<Event> events;
    for (const CallRecord& line : capture.lines) {
        if (line.direction == Direction::ScriptToHost) {
            events.back().calls.push_back(&line);
            continue;
        }
        if (line.call() == Call::Return) {
            events.back().result = &line;
            continue;
        }
        if (line.depth > 0) {
            error = capture.file + ":" + std::to_string(line.lineNumber) +
                    ": the host called the script while the script was calling the host; such "
                    "a call cannot be replayed";
            return std::nullopt;
        }
        events.push_back(Event{&line, {}, nullptr});
    }
    return events;
}

} // namespace capture
