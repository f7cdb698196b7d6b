// A panel class for the host link's tests: records each handler call as one line of text and
// answers parent commands with a reply the test sets.
#pragma once

#include <string>
#include <vector>

#include "host_link/zarn_script_helper.h"

// Turns each handler call into one line in calls, so a test can compare a whole sequence, order
// included, with plain strings; a revertive may read "revertive 12 312 42". Type 6 and type 7
// events record only their tag, and their data pointer goes to lastData. parentEvent answers with
// parentReply, which a test sets before the command arrives.
class RecordingPanel : public zarn_script_helper {
public:
    using zarn_script_helper::setAlarmHandling;
    using zarn_script_helper::zarn_script_helper;

    void buttonEvent(button_event& event) override {
        calls.push_back("button " + text(event.panel()) + " " + text(event.control()) + " " +
                        text(event.head()) + "=" + text(event.value()));
    }
    int revertiveEvent(revertive_event& event) override {
        calls.push_back("revertive " + std::to_string(event.device()) + " " +
                        std::to_string(event.index()) + " " + text(event.text()));
        return 0;
    }
    zarn_string parentEvent(parent_event& event) override {
        calls.push_back("parent " + text(event.head()) + "=" + text(event.value()));
        return parentReply.c_str();
    }
    void timerEvent(int id) override { calls.push_back("timer " + std::to_string(id)); }
    void type6Event(host_data_event& event) override {
        calls.push_back("type6");
        lastData = event.data();
    }
    void type7Event(host_data_event& event) override {
        calls.push_back("type7");
        lastData = event.data();
    }

    std::vector<std::string> calls;
    std::string parentReply;
    // Pointer from the latest type 6 or type 7 event, stored as given and not owned, so it is
    // valid only while the sender's data lives.
    void* lastData = nullptr;

private:
    static std::string text(const zarn_string& s) { return s.c_str(); }
};
