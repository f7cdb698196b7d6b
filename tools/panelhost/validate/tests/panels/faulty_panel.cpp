// A small panel on the base class that keeps the channel's contract, built once per way of
// breaking it (PANEL_FAULT), for the validator's tests:
//   0 none
//   1 crashes on a press
//   2 never hands back the reply of the name look-up it makes on a press
//   3 hands the reply of a device look-up back twice on a press
//   4 sends a command with an apostrophe inside a text field on a press
//   5 sends a command from a thread of its own during its construction
//   6 never returns from a timer tick
//   7 aborts on a press
//   8 ends the process with exit status 3 on a press
//   9 exports its entry point with C++ linkage, under a decorated name
//  10 (Windows) exports it as __stdcall under the plain name
//  11 calls the host once a second from a thread of its own, also after its destruction
//  12 reads the device number from the SD reply after handing the reply back
//  13 does not free its parent reply when the host hands it back
//  14 reads 64 bytes of a revertive's text, whatever its length
//  15 writes to standard output on a press
//  16 replies to a parent command with 70 000 bytes
//  17 takes 1.1 s over one timer tick (once in the process)
//  18 sets a control when the host hands back its parent reply
//  19 writes slot 500 on Set, outside the slots it registered
//  20 writes a line to standard output on every call, and does nothing else wrong
//  21 writes into the reply of a name look-up after handing it back, on a press
//  22 keeps the button record of a press and reads it in the next press or revertive
//  23 writes the slot number into a reserved word of every revertive record (bytes 12 to 15)
//  24 keeps one host for all its objects: the one the latest object was created with
//  25 returns null from its second call of the export
//  26 ends the process with exit status 0 on a press
//  27 created with a null host, sends to the host of an object created before it
//  28 sets a control when called with type 8
//  29 sets a control when called with type 5 and null
//  30 changes its parent reply before the host hands it back, at the next call
//  31 replies to a parent command it has no answer for with an empty buffer, not null
//  32 takes the slot number from the revertive record's first reserved word and shows it
//  33 returns a text from a revertive
//  34 reads a revertive record without a test for null
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifndef PANEL_FAULT
#define PANEL_FAULT 0
#endif

#if PANEL_FAULT != 9 && PANEL_FAULT != 10 // which declare the export otherwise
#include "host_link/export.h"
#endif
#include "host_link/host_records.h"
#include "host_link/zarn_script_helper.h"

namespace {

// The host of the latest object created (24), and the first host given (27).
zarn_client_callback* sharedHost = nullptr;
zarn_client_callback* firstHost = nullptr;
int exports = 0; // calls of the export so far (25)

class FaultyPanel : public zarn_script_helper {
public:
    FaultyPanel(zarn_client_callback* host, const char* panelDirectory)
        : zarn_script_helper(host, panelDirectory) {
        if (PANEL_FAULT == 24) {
            sharedHost = host;
        }
        if (PANEL_FAULT == 27) {
            if (firstHost == nullptr) {
                firstHost = host;
            } else if (host == nullptr) {
                this->host = firstHost;
            }
        }
        preparePanel("1", "validate_probe.zarn_ui", "");
        showPanel("1", "validate_probe.zarn_ui", "");
        if (PANEL_FAULT == 12) {
            // The reply is the host's again once handed back: what is read then is not it.
            char text[] = "SD 'CTA Tally Infodriver'";
            if (char* reply =
                    host != nullptr ? host->callback(text, zarn_type::command) : nullptr) {
                host->callback(reply, zarn_type::handBack);
                device = std::atoi(reply);
            }
        } else {
            findDevice("CTA Tally Infodriver", &device, nullptr);
        }
        findDevice("CTA SDI Router", &router, nullptr);
        setControl("clear", "1", "Choice");
        zarn_string name;
        for (int i = 1; i <= 5; ++i) {
            lookupName(router, 0, i, name);
            setControl("add", name, "1", "Choice");
        }
        registerSlots(device, 1, 20, false);
        pollSlots(device, 1, 20);
        startTimer(1, 100);
        if (PANEL_FAULT == 5) {
            std::thread([this] { setControl("text", "from a thread", "1", "Label"); }).join();
        }
        if (PANEL_FAULT == 11 && host != nullptr) {
            std::thread([h = host] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    char text[] = "TP 'text=still here' '1' 'Label'";
                    h->callback(text, zarn_type::command);
                }
            }).detach();
        }
    }

    char* callback(void* data, int type) override {
        if (PANEL_FAULT == 20) {
            std::printf("call of type %d\n", type);
        }
        if (PANEL_FAULT == 24) {
            host = sharedHost;
        }
        if (PANEL_FAULT == 22 && keptPress != nullptr &&
            (type == zarn_type::button || type == zarn_type::revertive)) {
            stalePanel = keptPress->panel; // what the record held, or what now stands there
            keptPress = nullptr;
        }
        if (PANEL_FAULT == 22 && type == zarn_type::button && data != nullptr) {
            keptPress = static_cast<const button_record*>(data);
        }
        if (PANEL_FAULT == 23 && type == zarn_type::revertive && data != nullptr) {
            auto* record = static_cast<revertive_record*>(data);
            record->reserved1 = record->index;
        }
        if (PANEL_FAULT == 32 && type == zarn_type::revertive && data != nullptr) {
            const auto* record = static_cast<const revertive_record*>(data);
            setControl("text", zarn_string(record->reserved0, 0, 0, 10), "1", "Last");
        }
        if (PANEL_FAULT == 34 && type == zarn_type::revertive) {
            lastByte = static_cast<char>(static_cast<const revertive_record*>(data)->device);
        }
        if ((PANEL_FAULT == 28 && type == 8) ||
            (PANEL_FAULT == 29 && type == zarn_type::handBack && data == nullptr)) {
            setControl("text", "odd call", "1", "Label");
        }
        if (PANEL_FAULT == 30 && keptReply != nullptr) {
            if (type == zarn_type::handBack && data == keptReply) {
                keptReply = nullptr;
            } else {
                keptReply[0] = keptReply[0] == 'X' ? 'Y' : 'X';
                keptReply = nullptr;
            }
        }
        if (PANEL_FAULT == 30 && type == zarn_type::parent) {
            keptReply = zarn_script_helper::callback(data, type);
            return keptReply;
        }
        if (PANEL_FAULT == 31 && type == zarn_type::parent) {
            char* reply = zarn_script_helper::callback(data, type);
            return reply != nullptr ? reply : new char[1]{};
        }
        if (PANEL_FAULT == 33 && type == zarn_type::revertive) {
            zarn_script_helper::callback(data, type);
            static char text[] = "done";
            return text;
        }
        if (PANEL_FAULT == 13 && type == zarn_type::handBack) {
            return nullptr; // the reply stays allocated
        }
        if (PANEL_FAULT == 14 && type == zarn_type::revertive && data != nullptr) {
            char copy[64];
            std::memcpy(copy, revertiveText(static_cast<const revertive_record*>(data)),
                        sizeof copy);
            lastByte = copy[sizeof copy - 1];
        }
        if (PANEL_FAULT == 18 && type == zarn_type::handBack && data != nullptr) {
            setControl("text", "reply back", "1", "Label");
        }
        return zarn_script_helper::callback(data, type);
    }

    ~FaultyPanel() override {
        if (PANEL_FAULT == 24) {
            host = sharedHost;
        }
        unregisterDevice(device);
    }

    void buttonEvent(button_event& event) override {
        const zarn_string control = event.control();
        if (PANEL_FAULT == 1) {
            *static_cast<volatile int*>(nullptr) = 1;
        }
        if (PANEL_FAULT == 7) {
            std::abort();
        }
        if (PANEL_FAULT == 8) {
            std::exit(3);
        }
        if (PANEL_FAULT == 26) {
            std::exit(0);
        }
        if (PANEL_FAULT == 21 && host != nullptr) {
            const std::string text = "RN " + std::to_string(router) + " 0 1";
            char* reply = host->callback(const_cast<char*>(text.c_str()), zarn_type::command);
            host->callback(reply, zarn_type::handBack);
            if (reply != nullptr) {
                reply[0] = 'x'; // the host's again
            }
        }
        if (PANEL_FAULT == 2 && host != nullptr) {
            char text[] = "RN 7 0 1";
            host->callback(text, zarn_type::command);
        }
        if (PANEL_FAULT == 3 && host != nullptr) {
            char text[] = "SD 'CTA SDI Router'";
            if (char* reply = host->callback(text, zarn_type::command)) {
                host->callback(reply, zarn_type::handBack);
                host->callback(reply, zarn_type::handBack);
            }
        }
        if (PANEL_FAULT == 4 && host != nullptr) {
            char text[] = "TP 'text=it's' '1' 'Label'";
            host->callback(text, zarn_type::command);
        }
        if (PANEL_FAULT == 15) {
            std::printf("pressed %s\n", control.c_str());
        }
        setControl("text", control, "1", "Label");
        if (control == "Set") {
            writeSlot(device, event.value(), PANEL_FAULT == 19 ? 500 : 3, true);
        } else if (control == "Stop") {
            stopTimer(1);
        } else if (control == "Start") {
            ticks = 0;
            startTimer(1, 100);
        }
    }

    int revertiveEvent(revertive_event& event) override {
        setControl("text", event.text(), "1", "Last");
        return 0;
    }

    zarn_string parentEvent(parent_event& event) override {
        if (PANEL_FAULT == 16 && event.head() == "return") {
            static const std::string large(70000, 'x');
            return zarn_string(large.c_str());
        }
        if (event.head() == "return")
            return zarn_string("%1=%2").arg(event.value()).arg(ticks);
        return zarn_string();
    }

    void timerEvent(int id) override {
        if (PANEL_FAULT == 6) {
            for (volatile bool forever = true; forever;) {
            }
        }
        static bool slept = false;
        if (PANEL_FAULT == 17 && !slept) {
            slept = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        setControl("text", zarn_string(++ticks, 0, 0, 10), "1", "Ticks");
        if (ticks >= 20) {
            stopTimer(id);
        }
    }

private:
    int device = 0;
    int router = 0;
    int ticks = 0;
    volatile char lastByte = 0;
    const button_record* keptPress = nullptr;
    const char* volatile stalePanel = nullptr;
    char* keptReply = nullptr;
};

} // namespace

#if PANEL_FAULT == 9
// C++ linkage: the export's name is decorated.
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                  const char* panelDirectory) {
#elif PANEL_FAULT == 10
// Under the plain name (linked with --kill-at), but the callee takes its arguments.
extern "C" __declspec(dllexport) zarn_client_callback* __stdcall load_zarn_client_script(
    zarn_client_callback* host, const char* panelDirectory) {
#else
ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
#endif
    if (PANEL_FAULT == 25 && ++exports == 2) {
        return nullptr;
    }
    return new FaultyPanel(host, panelDirectory);
}
