// A panel that keeps every rule of the channel but declares the interface itself, in the
// natural way: a virtual destructor, then callback. Built by GCC or Clang for MinGW, whose
// virtual destructor takes two vtable entries, its callback sits in slot 2 and slot 1 is the
// deleting destructor: a Visual C++ host that calls slot 1 destroys it. This is how a panel
// built against a plain copy of the interface looks on Windows; on Linux it is the native
// layout and a correct panel.
#include <string>

#include "host_link/export.h"

// The interface as a panel developer would copy it, in place of the project's header.
class zarn_client_callback {
public:
    virtual ~zarn_client_callback() = default;
    virtual char* callback(void* data, int type) = 0;
};

namespace {

class GccLayoutPanel : public zarn_client_callback {
public:
    GccLayoutPanel(zarn_client_callback* host, const char* directory) : host_(host) {
        const std::string dir =
            directory != nullptr && *directory != 0 ? std::string(directory) + "/" : "";
        send("PI '1' '" + dir + "validate_probe.zarn_ui'");
        send("PS '1' '" + dir + "validate_probe.zarn_ui'");
    }
    ~GccLayoutPanel() override { send("AS"); }

    char* callback(void* data, int type) override {
        if (type == 5) {
            delete[] static_cast<char*>(data);
        }
        return nullptr;
    }

private:
    void send(const std::string& command) {
        if (host_ != nullptr) {
            std::string copy = command;
            host_->callback(copy.data(), 0);
        }
    }

    zarn_client_callback* host_;
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    return new GccLayoutPanel(host, panelDirectory);
}
