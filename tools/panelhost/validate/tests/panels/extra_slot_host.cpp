// The host of the panel in extra_slot_panel.cpp, called through the channel's own interface.
#include <string>

#include "host_link/zarn_client_callback.h"

void sendToHost(void* host, const std::string& command) {
    if (host != nullptr) {
        std::string copy = command;
        static_cast<zarn_client_callback*>(host)->callback(copy.data(), zarn_type::command);
    }
}
