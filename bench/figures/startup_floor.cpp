// The least work a start-up and tear-down can cost: the very texts the panel sends, each copied
// into a buffer and sent, and each reply handed back where the panel hands it back. Nothing is
// built, read or kept.
#include <cstring>
#include <new>

#include "host_link/export.h"
#include "host_link/zarn_client_callback.h"
#include "startup_floor_texts.h"

namespace {

class FloorScript : public zarn_client_callback {
public:
    explicit FloorScript(zarn_client_callback* host) : host_(host) {
        sendAll(startupCommands, startupCommandsCount);
    }
    ~FloorScript() override { sendAll(teardownCommands, teardownCommandsCount); }

    char* callback(void*, int) override { return nullptr; }

private:
    void sendAll(const FloorCommand* commands, std::size_t count) {
        if (host_ == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(buffer_, commands[i].text, commands[i].length + 1);
            char* reply = host_->callback(buffer_, zarn_type::command);
            if (commands[i].handBack) {
                host_->callback(reply, zarn_type::handBack);
            }
        }
    }

    zarn_client_callback* host_;
    char buffer_[longestText + 1];
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char*) {
    return new (std::nothrow) FloorScript(host);
}
