// A panel built against its own copy of the interface, with one function more before the
// destructor: its object's vtable has another layout than the one a host calls, on every
// platform, and the slot a host calls as callback holds a destructor. Its host it calls through
// the right interface (extra_slot_host.cpp), and it keeps every other rule.
#include <string>

#include "host_link/export.h"

// The interface as a panel developer copied it wrong, under its own name.
class zarn_client_callback {
public:
    virtual void release() { delete this; }
    virtual ~zarn_client_callback() = default;
    virtual char* callback(void* data, int type) = 0;
};

// Sends a command to the host, through the host's own interface.
void sendToHost(void* host, const std::string& command);

namespace {

class ExtraSlotPanel : public zarn_client_callback {
public:
    ExtraSlotPanel(void* host, const char* directory) : host_(host) {
        const std::string dir =
            directory != nullptr && *directory != 0 ? std::string(directory) + "/" : "";
        sendToHost(host_, "PI '1' '" + dir + "validate_probe.zarn_ui'");
        sendToHost(host_, "PS '1' '" + dir + "validate_probe.zarn_ui'");
    }
    ~ExtraSlotPanel() override { sendToHost(host_, "AS"); }

    char* callback(void* data, int type) override {
        if (type == 5) {
            delete[] static_cast<char*>(data);
        }
        return nullptr;
    }

private:
    void* host_;
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    return new ExtraSlotPanel(host, panelDirectory);
}
