#include "command_text.h"
#include "host_link/decode_zarn_string.h"
#include "host_link/zarn_script_helper.h"
#include "platform/debug_output.h"

namespace {

constexpr int maxWriteLength = 256;

// PS and PI: the layout file behind the panel directory, then the extra text if any.
command_text panelCommand(const char* word, const zarn_string& id, const zarn_string& directory,
                          const zarn_string& file, const zarn_string& extra) {
    command_text command(word);
    command.text(id);
    command.text(directory.length() > 0 ? directory + "/" + file : file);
    if (extra.length() > 0) {
        command.text(extra);
    }
    return command;
}

} // namespace

// Without a host nothing is sent and there is no reply; the operations whose result differs
// from that of a null reply test for the host themselves.
char* zarn_script_helper::send(const zarn_string& command) {
    if (host == nullptr) {
        return nullptr;
    }
    // The host only reads the text, during this call.
    return host->callback(const_cast<char*>(command.c_str()), zarn_type::command);
}

void zarn_script_helper::handBack(char* reply) {
    if (host != nullptr) {
        host->callback(reply, zarn_type::handBack);
    }
}

bool zarn_script_helper::showPanel(const zarn_string& id, const zarn_string& file,
                                   const zarn_string& extra) {
    if (host == nullptr) {
        return true;
    }
    return send(panelCommand("PS", id, panelDirectory, file, extra).str()) != nullptr;
}

bool zarn_script_helper::preparePanel(const zarn_string& id, const zarn_string& file,
                                      const zarn_string& extra) {
    if (host == nullptr) {
        return true;
    }
    return send(panelCommand("PI", id, panelDirectory, file, extra).str()) != nullptr;
}

bool zarn_script_helper::removePanel(const zarn_string& id) {
    if (host == nullptr) {
        return true;
    }
    return send(command_text("PR").text(id).str()) != nullptr;
}

void zarn_script_helper::setControl(const zarn_string& property, const zarn_string& value,
                                    const zarn_string& panel, const zarn_string& control) {
    send(command_text("TP").text(property + "=" + value).text(panel).text(control).str());
}

void zarn_script_helper::setControl(const zarn_string& text, const zarn_string& panel,
                                    const zarn_string& control) {
    send(command_text("TP").text(text).text(panel).text(control).str());
}

const zarn_string& zarn_script_helper::textGet(const zarn_string& property,
                                               const zarn_string& panel, const zarn_string& control,
                                               zarn_string& out) {
    char* reply = send(command_text("TG").text(panel).text(control).text(property).str());
    if (reply == nullptr) {
        out = "";
        return out;
    }
    const zarn_string returned(reply);
    handBack(reply);
    if (property == "all") {
        out = returned;
        return out;
    }
    zarn_string before;
    zarn_string after;
    returned.split('=', before, after);
    if (before == property) {
        out = after;
        return out;
    }
    const zarn_string none;
    debugMessage("textGet: value returned \"%1\" was not the value requested \"%2\" (value "
                 "returned was \"%3\" from control \"%4\", on panel \"%5\")",
                 before, property, returned, control, panel, none, none, none, none);
    out = "";
    return out;
}

void zarn_script_helper::enableControl(const zarn_string& panel, const zarn_string& control) {
    send(command_text("CE").text(panel).text(control).str());
}

void zarn_script_helper::disableControl(const zarn_string& panel, const zarn_string& control) {
    send(command_text("CD").text(panel).text(control).str());
}

bool zarn_script_helper::findDevice(zarn_string name, int* device, int* offset) {
    if (device != nullptr) {
        *device = 0;
    }
    if (offset != nullptr) {
        *offset = 0;
    }
    char* reply = send(command_text("SD").text(name).str());
    if (reply == nullptr) {
        return false;
    }
    {
        const decodeZARNString tokens(reply, '\'');
        if (device != nullptr) {
            *device = zarn_string(tokens.tokens[0]).toInt();
        }
        if (offset != nullptr) {
            *offset = zarn_string(tokens.tokens[1]).toInt();
        }
    }
    handBack(reply);
    return true;
}

zarn_stringlist zarn_script_helper::listControls(const zarn_string& panel,
                                                 const zarn_string& filter) {
    char* reply = send(command_text("XI").text(panel).text(filter).str());
    if (reply == nullptr) {
        return zarn_stringlist();
    }
    zarn_stringlist controls(zarn_string(reply), ',');
    handBack(reply);
    return controls;
}

const zarn_string& zarn_script_helper::lookupName(int device, int database, int index,
                                                  zarn_string& out) {
    char* reply = send(command_text("RN").number(device).number(database).number(index).str());
    if (reply != nullptr) {
        out = reply;
    }
    handBack(reply); // the host expects every RN reply back, null included
    return out;
}

void zarn_script_helper::registerSlots(int device, int first, int last, bool add) {
    command_text command("IR");
    command.number(device).number(first).number(last);
    if (add) {
        command.text("ADD");
    }
    send(command.str());
}

void zarn_script_helper::unregisterDevice(int device) {
    send(command_text("IU").number(device).str());
}

void zarn_script_helper::pollSlots(int device, int first, int last) {
    send(command_text("IP").number(device).number(first).number(last).str());
}

void zarn_script_helper::writeSlot(int device, const zarn_string& value, int slot, bool flag) {
    if (value.length() > maxWriteLength) {
        platform::debugOutput("The IW string is too long (max 256 chars)\n");
    }
    send(command_text("IW").number(device).text(value).number(slot).flag(flag).str());
}

void zarn_script_helper::startTimer(int id, int period) {
    command_text command("ET");
    command.number(id);
    if (period != 0) {
        command.number(period);
    }
    send(command.str());
}

void zarn_script_helper::stopTimer(int id) {
    send(command_text("ET").number(id).str());
}

void zarn_script_helper::debugMessage(const zarn_string& format, const zarn_string& t1,
                                      const zarn_string& t2, const zarn_string& t3,
                                      const zarn_string& t4, const zarn_string& t5,
                                      const zarn_string& t6, const zarn_string& t7,
                                      const zarn_string& t8, const zarn_string& t9) {
    const zarn_string message =
        format.arg(t1).arg(t2).arg(t3).arg(t4).arg(t5).arg(t6).arg(t7).arg(t8).arg(t9);
    platform::debugOutput(message);
}
