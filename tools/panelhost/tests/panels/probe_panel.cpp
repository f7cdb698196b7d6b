// A test panel that does what it is told: each press's command text is a list of host commands
// separated by '|', sent in order. Built several times, each build with one way of breaking the
// channel contract (PROBE_FAULT):
//   0 none; 1 never hands an SD reply back; 2 hands every reply back twice;
//   3 the export returns no object; 4 hands back every reply it gets, whatever the command, and
//   no null one.
//   5 keeps each reply it owes back until the host's call it came in is over, past the next
//   commands, then hands them all back in the order they came; 6 the same, the newest first.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command_table.h"
#include "host_link/export.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

#ifndef PROBE_FAULT
#define PROBE_FAULT 0
#endif

namespace {

// The press's command text, put back together from the host's split.
std::string commandText(const parsed_command* c) {
    std::string text = c->head;
    for (int i = 0; i < c->subCount && i < 32; ++i) {
        text += std::string(".") + c->sub[i];
    }
    if (c->hasValue) {
        text += std::string("=") + c->value;
    }
    return text;
}

class ProbePanel : public zarn_client_callback {
public:
    ProbePanel(zarn_client_callback* host, const char* dir) : host_(host), dir_(dir ? dir : "") {
        std::string layout = "'" + (dir_.empty() ? "" : dir_ + "/") + "probe.zarn_ui'";
        send("PI '1' " + layout);
        send("PS '1' " + layout);
        std::string device = send("SD 'CTA Tally Infodriver'");
        device_ = device.substr(0, device.find(' '));
        if (!device_.empty()) {
            send("IR " + device_ + " 1 10");
        }
        handBackHeld();
    }

    ~ProbePanel() override { send("AS"); }

    char* callback(void* data, int type) override {
        if (inside_) {
            send("TP 'text=re-entered' '1' 'Status'");
        }
        inside_ = true;
        char* result = nullptr;
        switch (type) {
        case zarn_type::revertive: {
            auto* r = static_cast<const revertive_record*>(data);
            send("TP 'text=" + std::to_string(r->index) + ":" + revertiveText(r) + "' '1' 'Last'");
            break;
        }
        case zarn_type::button: {
            auto* b = static_cast<const button_record*>(data);
            std::string all = commandText(b->command);
            std::size_t start = 0;
            while (start <= all.size() && !all.empty()) {
                std::size_t bar = all.find('|', start);
                send(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos) {
                    break;
                }
                start = bar + 1;
            }
            break;
        }
        case zarn_type::parent: {
            std::string reply = std::string("echo:") + (data ? static_cast<const char*>(data) : "");
            result = new char[reply.size() + 1];
            std::memcpy(result, reply.c_str(), reply.size() + 1);
            break;
        }
        case zarn_type::timer:
            ++ticks_;
            send("TP 'text=" + std::to_string(ticks_) + "' '1' 'Ticks'");
            break;
        case zarn_type::handBack:
            delete[] static_cast<char*>(data);
            break;
        default:
            break;
        }
        handBackHeld();
        inside_ = false;
        return result;
    }

private:
    // The replies kept during the host's call, handed back as it ends.
    void handBackHeld() {
        if (PROBE_FAULT == 6) {
            std::reverse(held_.begin(), held_.end());
        }
        for (char* reply : held_) {
            host_->callback(reply, zarn_type::handBack);
        }
        held_.clear();
    }

    // Sends one command and hands its reply back as the command set's rules say.
    std::string send(const std::string& command) {
        if (!host_) {
            return {};
        }
        std::vector<char> text(command.begin(), command.end());
        text.push_back(0);
        char* reply = host_->callback(text.data(), zarn_type::command);
        std::string copy = reply ? reply : "";
        std::string word = command.substr(0, 2);
        bool handBack = panelhost::owedBack(panelhost::replyRuleOfText(command), reply != nullptr);
        if (handBack && (PROBE_FAULT == 5 || PROBE_FAULT == 6)) {
            held_.push_back(reply);
            return copy;
        }
        if (PROBE_FAULT == 1 && word == "SD") {
            handBack = false;
        }
        if (PROBE_FAULT == 4) {
            handBack = reply != nullptr;
        }
        if (handBack) {
            host_->callback(reply, zarn_type::handBack);
            if (PROBE_FAULT == 2) {
                host_->callback(reply, zarn_type::handBack);
            }
        }
        return copy;
    }

    zarn_client_callback* host_;
    std::string dir_;
    std::string device_;
    int ticks_ = 0;
    bool inside_ = false;
    std::vector<char*> held_;
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    if (PROBE_FAULT == 3) {
        return nullptr;
    }
    return new ProbePanel(host, panelDirectory);
}
