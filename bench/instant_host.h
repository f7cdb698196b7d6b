// A host that answers a panel's commands at once, for the benchmarks and the figures that
// drive a panel alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "host_link/zarn_client_callback.h"

namespace bench {

// A host that answers at once from constant texts, allocating nothing, and counts commands.
class InstantHost : public zarn_client_callback {
public:
    char* callback(void* data, int type) override {
        if (type != zarn_type::command) {
            return nullptr;
        }
        ++commands;
        const char* command = static_cast<const char*>(data);
        if (std::strncmp(command, "SD", 2) == 0) {
            return const_cast<char*>(std::strstr(command, "Infodriver") ? "12 0" : "7 0");
        }
        if (std::strncmp(command, "RN", 2) == 0) {
            return const_cast<char*>("CAM 12");
        }
        if (command[0] == 'P') {
            return const_cast<char*>("ok");
        }
        return nullptr;
    }
    std::uint64_t commands = 0;
};

} // namespace bench
