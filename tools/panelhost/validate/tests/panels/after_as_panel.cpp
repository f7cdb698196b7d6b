// A panel written straight on the channel interface whose destruction sends a command after
// "AS", for the validator's tests. Otherwise it keeps the contract.
#include <cstring>
#include <string>

#include "host_link/export.h"
#include "host_link/zarn_client_callback.h"

namespace {

class AfterAsPanel : public zarn_client_callback {
public:
    AfterAsPanel(zarn_client_callback* host, const char* panelDirectory) : host_(host) {
        const std::string directory = panelDirectory ? panelDirectory : "";
        send("PI '1' '" + (directory.empty() ? "" : directory + "/") + "validate_probe.zarn_ui'");
    }

    ~AfterAsPanel() override {
        send("AS");
        send("TP 'text=bye' '1' 'Label'");
    }

    char* callback(void* data, int type) override {
        if (type == zarn_type::button && data != nullptr) {
            send("TP 'text=pressed' '1' 'Label'");
        }
        return nullptr;
    }

private:
    void send(const std::string& command) {
        if (host_ != nullptr) {
            std::string text = command;
            host_->callback(&text[0], zarn_type::command);
        }
    }

    zarn_client_callback* host_;
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    return new AfterAsPanel(host, panelDirectory);
}
