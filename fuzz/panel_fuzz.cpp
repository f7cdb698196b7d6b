// Drives the whole panel through the channel with host calls and host replies chosen by the
// fuzzer, and checks what must hold whatever the host and the facility send:
//  - every slot write names the infodriver's device and a slot of the panel that wrote it;
//  - every command is well-formed: no quoted field carries an apostrophe, numbers are decimal;
//  - every reply buffer is handed back exactly as the reply rules say, none twice.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_link/export.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& command) {
    std::fprintf(stderr, "panel_fuzz: %s: %s\n", what, command.c_str());
    std::abort();
}

bool plainDecimal(const std::string& field) {
    std::size_t i = field.size() > 1 && field[0] == '-' ? 1 : 0;
    if (i == field.size()) {
        return false;
    }
    if (field[i] == '0' && field.size() > i + 1) {
        return false;
    }
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') {
            return false;
        }
    }
    return !(field == "-0");
}

// Splits a command into its word and fields; aborts on anything malformed.
std::vector<std::string> fieldsOf(const std::string& command) {
    static const std::set<std::string> words = {"PS", "PI", "PR", "TP", "TG", "CE", "CD", "SD",
                                                "XI", "RN", "IR", "IU", "IP", "IW", "ET", "AS"};
    if (command.size() < 2 || words.count(command.substr(0, 2)) == 0) {
        fail("unknown command word", command);
    }
    std::vector<std::string> fields{command.substr(0, 2)};
    std::size_t i = 2;
    while (i < command.size()) {
        if (command[i] != ' ' || i + 1 >= command.size()) {
            fail("fields must be separated by single blanks", command);
        }
        ++i;
        if (command[i] == '\'') {
            const std::size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) {
                fail("unbalanced quoted field", command);
            }
            if (close + 1 < command.size() && command[close + 1] != ' ') {
                fail("apostrophe inside a quoted field", command);
            }
            fields.push_back(command.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            const std::size_t end = command.find(' ', i);
            const std::string field =
                command.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (!plainDecimal(field)) {
                fail("number field not plain decimal", command);
            }
            fields.push_back(field);
            i = end == std::string::npos ? command.size() : end;
        }
    }
    return fields;
}

// The device-number replies the fuzzer may give, with the number the panel must read from each.
struct DeviceReply {
    const char* text; // null: no reply
    int device;
};
const DeviceReply deviceReplies[] = {
    {"12 0", 12},
    {"7", 7},
    {nullptr, 0},
    {"'x' 3", 0},
    {"99999999999 1", INT_MAX},
    {"-3 2", -3},
    {"  42abc", 42},
    {"", 0},
    {"-99999999999", INT_MIN},
};

// Which slots a press on each panel may write.
bool slotBelongsTo(const std::string& panel, int slot) {
    if (panel == "2") {
        return slot >= 101 && slot <= 136;
    }
    if (panel == "3") {
        return slot >= 301 && slot <= 428;
    }
    if (panel == "4") {
        return slot >= 501 && slot <= 628;
    }
    if (panel == "5") {
        return slot >= 631 && slot <= 694;
    }
    if (panel == "6") {
        return slot >= 701 && slot <= 828;
    }
    return false;
}

class FuzzHost : public zarn_client_callback {
public:
    explicit FuzzHost(FuzzedDataProvider& input) : input_(input) {}

    ~FuzzHost() override {
        for (char* reply : owed_) {
            delete[] reply;
        }
    }

    // The panel id of the press being delivered; empty outside presses (no write allowed).
    std::string pressPanel;
    bool destroyed = false;

    char* callback(void* data, int type) override {
        if (type == 5) {
            handBack(static_cast<char*>(data));
            return nullptr;
        }
        if (type != 0 || data == nullptr) {
            fail("unexpected call type from the script", std::to_string(type));
        }
        const std::string command(static_cast<const char*>(data));
        if (destroyed) {
            fail("command after AS", command);
        }
        requireNothingOwed(command);
        const std::vector<std::string> fields = fieldsOf(command);
        const std::string& word = fields[0];
        if (word == "AS") {
            destroyed = true;
        }
        if (word == "IW") {
            checkWrite(fields, command);
        }
        if (word == "SD") {
            return answerDevice(fields, command);
        }
        if (word == "RN") {
            mustHandBack_ = true;
            return input_.ConsumeBool() ? reply(input_.ConsumeRandomLengthString(40), command)
                                        : nullptr;
        }
        if (word == "XI" || word == "TG") {
            return input_.ConsumeBool() ? reply(input_.ConsumeRandomLengthString(40), command)
                                        : nullptr;
        }
        if (word == "PS" || word == "PI" || word == "PR") {
            return input_.ConsumeBool() ? const_cast<char*>("ok") : nullptr;
        }
        return nullptr;
    }

    // Before each new command and at the end, every reply that must come back has come back.
    void requireNothingOwed(const std::string& next) {
        if (!owed_.empty()) {
            fail("reply not handed back before", next + " (after " + lastReplied_ + ")");
        }
        if (mustHandBack_) {
            fail("RN reply (null too) not handed back before", next);
        }
    }

private:
    char* answerDevice(const std::vector<std::string>& fields, const std::string& command) {
        const DeviceReply& choice = deviceReplies[input_.ConsumeIntegralInRange<std::size_t>(
            0, sizeof deviceReplies / sizeof deviceReplies[0] - 1)];
        if (fields.size() > 1 && fields[1] == "'CTA Tally Infodriver'") {
            tallyDevice_ = choice.device;
        }
        return choice.text == nullptr ? nullptr : reply(choice.text, command);
    }

    void checkWrite(const std::vector<std::string>& fields, const std::string& command) {
        if (fields.size() != 5) {
            fail("IW needs four fields", command);
        }
        if (std::atoi(fields[1].c_str()) != tallyDevice_) {
            fail("write to a device other than the infodriver", command);
        }
        if (!slotBelongsTo(pressPanel, std::atoi(fields[3].c_str()))) {
            fail(("write outside the range of panel '" + pressPanel + "'").c_str(), command);
        }
    }

    char* reply(const std::string& text, const std::string& command) {
        char* buffer = new char[text.size() + 1];
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        owed_.insert(buffer);
        lastReplied_ = command;
        return buffer;
    }

    void handBack(char* reply) {
        if (reply == nullptr) {
            if (!mustHandBack_) {
                fail("null handed back where no RN reply was owed", lastReplied_);
            }
            mustHandBack_ = false;
            return;
        }
        if (owed_.erase(reply) == 0) {
            fail("hand-back of a pointer not owed (never given, or given back twice)",
                 lastReplied_);
        }
        mustHandBack_ = false;
        delete[] reply;
    }

    FuzzedDataProvider& input_;
    std::set<char*> owed_;
    bool mustHandBack_ = false;
    std::string lastReplied_;
    int tallyDevice_ = 0;
};

const char* const panelIds[] = {"1", "2", "3", "4", "5", "6", "7", "0", "", "02"};
const char* const controlIds[] = {
    "MixerInput", "StAUMD",        "CTAUMD",      "CTAAUMD",   "PrimaryMap", "Dest_1",
    "Dest_3",     "Dest_99999999", "Out_5",       "Out_0",     "Out_33",     "Disconnect",
    "MixIn_7",    "MixIn_36",      "MixIn_201",   "MixIn_0",   "Cancel",     "Assign",
    "MtxDest",    "Pad_4",         "Pad_9",       "Clear",     "Set",        "AllZero",
    "VidSrc",     "Tally",         "SetOneToOne", "ActionAll", "AckAll",     ""};
const char* const listValues[] = {"012 - DEST 12", "007 - CAM 7", "129 - X", "000 - Y",
                                  "064",           "65 - A",      "12",      "",
                                  "-5 - neg",      "128 - LAST"};
const char* const parentCommands[] = {"myParam=abc", "return=myParam", "return=all", "instance=x",
                                      "_events",     "_commands",      "",           "a.b.c=d"};

std::string pick(FuzzedDataProvider& input, const char* const* table, std::size_t n) {
    if (input.ConsumeIntegralInRange<int>(0, 4) == 0) {
        return input.ConsumeRandomLengthString(24);
    }
    return table[input.ConsumeIntegralInRange<std::size_t>(0, n - 1)];
}

template <std::size_t N> std::string pick(FuzzedDataProvider& input, const char* const (&t)[N]) {
    return pick(input, t, N);
}

void deliverRevertive(zarn_client_callback& script, FuzzedDataProvider& input) {
    const int device = input.ConsumeBool() ? input.ConsumeIntegral<int>()
                                           : input.ConsumeIntegralInRange<int>(-1, 12);
    const int slot = input.ConsumeBool() ? input.ConsumeIntegral<int>()
                                         : input.ConsumeIntegralInRange<int>(95, 835);
    const std::string text = input.ConsumeRandomLengthString(300);
    std::vector<char> storage(offsetof(revertive_record, text) + text.size() + 1);
    auto* record = reinterpret_cast<revertive_record*>(storage.data());
    record->device = device;
    record->index = slot;
    std::memcpy(storage.data() + offsetof(revertive_record, text), text.c_str(), text.size() + 1);
    script.callback(input.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : record, 1);
}

void deliverPress(zarn_client_callback& script, FuzzHost& host, FuzzedDataProvider& input) {
    const std::string panel = pick(input, panelIds);
    const std::string control = pick(input, controlIds);
    const std::string commandText = input.ConsumeBool() ? "value=" + pick(input, listValues)
                                                        : input.ConsumeRandomLengthString(30);
    const parsed_command command(commandText.c_str());
    button_record record{};
    record.panel = input.ConsumeIntegralInRange<int>(0, 20) == 0 ? nullptr : panel.c_str();
    record.control = control.c_str();
    record.command = input.ConsumeIntegralInRange<int>(0, 20) == 0 ? nullptr : &command;
    host.pressPanel = panel;
    script.callback(input.ConsumeIntegralInRange<int>(0, 30) == 0 ? nullptr : &record, 2);
    host.pressPanel.clear();
}

void deliverParentCommand(zarn_client_callback& script, FuzzedDataProvider& input) {
    const std::string text = pick(input, parentCommands);
    char* reply = script.callback(const_cast<char*>(text.c_str()), 3);
    if (reply != nullptr) {
        if (std::strlen(reply) == 0) {
            fail("empty parent reply must arrive as null", text);
        }
        script.callback(reply, 5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FuzzHost host(input);
    const bool withHost = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    const std::string directory = input.ConsumeBool() ? "panels" : "";
    std::unique_ptr<zarn_client_callback, zarn_client_deleter> script(
        load_zarn_client_script(withHost ? &host : nullptr, directory.c_str()));
    if (!script) {
        fail("export returned no object", "");
    }
    host.requireNothingOwed("the end of start-up");

    int events = 0;
    while (input.remaining_bytes() > 0 && events++ < 400) {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1:
        case 2:
            deliverPress(*script, host, input);
            break;
        case 3:
        case 4:
            deliverRevertive(*script, input);
            break;
        case 5:
            deliverParentCommand(*script, input);
            break;
        case 6: {
            const int id = input.ConsumeBool() ? 1 : input.ConsumeIntegral<int>();
            script->callback(reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), 4);
            break;
        }
        case 7:
            if (script->callback(nullptr, input.ConsumeIntegral<int>() | 8) != nullptr) {
                fail("odd type code answered with a text", "");
            }
            break;
        case 8:
            script->callback(nullptr, 5);
            break;
        default:
            script->callback(nullptr, input.ConsumeIntegralInRange<int>(6, 7));
            break;
        }
        host.requireNothingOwed("the end of a host call");
    }
    script.reset();
    if (withHost && !host.destroyed) {
        fail("destruction did not send AS", "");
    }
    return 0;
}
