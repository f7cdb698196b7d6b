// A panel whose own copy of the interface has one function more before the destructor, so that
// its object's vtable has another layout than the one a host calls, on every platform: the slot
// a host calls as callback holds a destructor. It calls its host by the right layout, and keeps
// every other rule.
#include <string>

#include "host_link/export.h"
#include "host_link/zarn_client_callback.h"

namespace {

// The interface as a panel developer copied it wrong.
class MiscopiedInterface {
public:
    virtual void release() { delete this; }
    virtual ~MiscopiedInterface() = default;
    virtual char* callback(void* data, int type) = 0;
};

class ExtraSlotPanel : public MiscopiedInterface {
public:
    ExtraSlotPanel(zarn_client_callback* host, const char* directory) : host_(host) {
        const std::string dir =
            directory != nullptr && *directory != 0 ? std::string(directory) + "/" : "";
        send("PI '1' '" + dir + "validate_probe.zarn_ui'");
        send("PS '1' '" + dir + "validate_probe.zarn_ui'");
    }
    ~ExtraSlotPanel() override { send("AS"); }

    char* callback(void* data, int type) override {
        if (type == zarn_type::handBack) {
            delete[] static_cast<char*>(data);
        }
        return nullptr;
    }

private:
    void send(const std::string& command) {
        if (host_ != nullptr) {
            std::string copy = command;
            host_->callback(copy.data(), zarn_type::command);
        }
    }

    zarn_client_callback* host_;
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    MiscopiedInterface* panel = new ExtraSlotPanel(host, panelDirectory);
    return reinterpret_cast<zarn_client_callback*>(panel);
}
