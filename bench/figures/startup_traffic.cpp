/*
 * Walks a capture in order and keeps the commands the panel sent during the load and the
 * destruction, each with its reply and whether that reply was handed back. The pointer into is the
 * only state: it names the list being filled, or is null while commands are dropped. Host lines
 * move it; script lines append through it or mark its last entry.
 */
#include "startup_traffic.h"

#include "capture_reader.h"

namespace figures {

std::size_t StartupTraffic::textBytes() const {
    std::size_t bytes = 0;
    for (const auto* part : {&startup, &teardown}) {
        for (const TrafficCommand& command : *part) {
            bytes += command.text.size();
        }
    }
    return bytes;
}

std::optional<StartupTraffic> readStartupTraffic(const std::string& capturePath,
                                                 std::string& error) {
    const auto capture = capture::readCapture(capturePath, error);
    if (!capture) {
        return std::nullopt;
    }
    StartupTraffic traffic;
    // Which host call the panel's commands belong to: only the export's and the destruction's
    // are kept; those of events in between are not start-up.
    std::vector<TrafficCommand>* into = nullptr;
    for (const capture::CallRecord& line : capture->lines) {
        if (line.direction == capture::Direction::HostToScript) {
            switch (line.call()) {
            case capture::Call::Load:
                traffic.directory = line.as<capture::Load>()->directory;
                into = &traffic.startup;
                break;
            case capture::Call::Destroy:
                into = &traffic.teardown;
                break;
            case capture::Call::Return:
                // A Return closes the list only after Load. After Destroy, into stays on teardown
                // until another host call moves it.
                if (into == &traffic.startup) {
                    into = nullptr;
                }
                break;
            default:
                into = nullptr;
                break;
            }
            continue;
        }
        if (into == nullptr) {
            continue;
        }
        if (const auto* sent = line.as<capture::Command>()) {
            TrafficCommand command;
            command.text = sent->text.bytes;
            if (sent->result == capture::Result::Text) {
                command.reply = sent->reply;
            } else {
                command.reply.setNull();
            }
            into->push_back(std::move(command));
        } else if (line.call() == capture::Call::HandBack && !into->empty()) {
            // The mark goes to the latest command collected, so a hand-back must come before the
            // next command. The empty test above keeps back() off an empty list.
            into->back().handedBack = true;
        }
    }
    if (traffic.startup.empty()) {
        error = capturePath + ": the capture holds no start-up commands";
        return std::nullopt;
    }
    return traffic;
}

} // namespace figures
