// The commands a panel sends while it starts (inside the export's call) and while it is torn
// down (inside the destruction), read from a capture of a real run, each with the reply the host
// gave and whether the panel handed that reply back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "call_record.h"

namespace figures {

struct TrafficCommand {
    std::string text;
    capture::Text reply;     // a text, or null
    bool handedBack = false; // the panel returned the reply with type 5 (null ones too)
};

struct StartupTraffic {
    capture::Text directory; // the panel directory the export was given
    std::vector<TrafficCommand> startup;
    std::vector<TrafficCommand> teardown;

    std::size_t commandCount() const { return startup.size() + teardown.size(); }
    std::size_t textBytes() const;
};

// On failure returns nothing and sets error to a message naming the file.
std::optional<StartupTraffic> readStartupTraffic(const std::string& capturePath,
                                                 std::string& error);

} // namespace figures
