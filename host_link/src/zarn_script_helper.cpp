#include "host_link/zarn_script_helper.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "alarm_controls.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "panel_version.h"

// The build signature of this code. No code of the library reads it; defined with external
// linkage so that it stays in the library's data (the module exports nothing but its entry
// point). The author field names the release the library was built as, which panelhost validate
// reads back from the file.
extern const char zarn_build_marker[];
const char zarn_build_marker[] = "ZARN_SIG,name=zarn_script_helper,type=LIB,version=4.8.6.0,"
                                 "date=16/06/2017,author=tally panel team release " PANEL_VERSION;

zarn_script_helper::zarn_script_helper(zarn_client_callback* hostCallback, const char* directory)
    : host(hostCallback), panelDirectory(directory != nullptr ? directory : ""),
      alarmHandling(false) {}

zarn_script_helper::~zarn_script_helper() {
    send("AS"); // the reply is the host's, never handed back
}

char* zarn_script_helper::callback(void* data, int type) {
    switch (type) {
    case zarn_type::revertive: {
        revertive_event event(static_cast<const revertive_record*>(data));
        revertiveEvent(event);
        return nullptr;
    }
    case zarn_type::button: {
        button_event event(static_cast<const button_record*>(data));
        if (!alarmHandling || !takeAlarmPress(*this, event)) {
            buttonEvent(event);
        }
        return nullptr;
    }
    case zarn_type::parent: {
        char* result = nullptr;
        {
            const parsed_command command(static_cast<const char*>(data));
            parent_event event(&command);
            const zarn_string reply = parentEvent(event);
            const int length = reply.length();
            if (length > 0) {
                result = new (std::nothrow) char[static_cast<std::size_t>(length) + 1];
                if (result != nullptr) {
                    std::memcpy(result, reply.c_str(), static_cast<std::size_t>(length) + 1);
                }
            }
        }
        return result; // the host hands it back with type 5
    }
    case zarn_type::timer:
        // The timer id travels in the pointer value itself.
        timerEvent(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
        return nullptr;
    case zarn_type::handBack:
        delete[] static_cast<char*>(data);
        return nullptr;
    case zarn_type::type6: {
        host_data_event event(data);
        type6Event(event);
        return nullptr;
    }
    case zarn_type::type7: {
        host_data_event event(data);
        type7Event(event);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

void zarn_script_helper::type7Event(host_data_event&) {}

void zarn_script_helper::type6Event(host_data_event&) {}
