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

class FaultyPanel : public zarn_script_helper {
public:
    FaultyPanel(zarn_client_callback* host, const char* panelDirectory)
        : zarn_script_helper(host, panelDirectory) {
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
        int router = 0;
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

    ~FaultyPanel() override { unregisterDevice(device); }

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
    int ticks = 0;
    volatile char lastByte = 0;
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
    return new FaultyPanel(host, panelDirectory);
}
