// Drives the whole panel through the channel with host calls and host replies chosen by the
// fuzzer, and checks what must hold whatever the host and the facility send:
//  - every slot write names the infodriver's device and a slot of the panel that wrote it;
//  - every command is well-formed by the emulator's grammar: no quoted field carries an
//    apostrophe, numbers are plain decimal;
//  - every reply buffer is handed back exactly as the emulator's reply rules say, none twice
//    (the emulator's reply ledger holds the replies, poisoned once they are handed back);
//  - every call returns what the emulator's rules allow.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_command.h"
#include "host_link/export.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"
#include "reply_ledger.h"
#include "reply_rules.h"
#include "rules.h"
#include "vantrel_slot_map.h"

namespace {

// Aborting is what makes the fuzzer record the current input as a crash, so every broken rule ends
// here. Since it never returns, callers may use a value right after testing it, as parsed() does.
[[noreturn]] void fail(const char* what, const std::string& command) {
    std::fprintf(stderr, "panel_fuzz: %s: %s\n", what, command.c_str());
    std::abort();
}

// The command as the emulator's grammar reads it; aborts on anything malformed.
panelhost::HostCommand parsed(const std::string& text) {
    std::string error;
    auto command = panelhost::parseHostCommand(text, error);
    if (!command) {
        fail(("malformed command (" + error + ")").c_str(), text);
    }
    return *command;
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
    {"42abc 1", 42},
    // A leading blank gives an empty first token, so no number.
    {"  42abc", 0},
    {"", 0},
    {"-99999999999", INT_MIN},
};

// Which slots a press on each panel may write.
bool slotBelongsTo(const std::string& panel, int slot) {
    for (const panelhost::InfodriverRange& range : panelhost::vantrelSlotMap) {
        if (panel == range.panel) {
            return slot >= range.first && slot <= range.last;
        }
    }
    return false;
}

class FuzzHost : public zarn_client_callback {
public:
    explicit FuzzHost(FuzzedDataProvider& input) : input_(input) {}

    // The panel id of the press being delivered; empty outside presses (no write allowed).
    std::string pressPanel;
    bool destroyed = false;

    char* callback(void* data, int type) override {
        if (type == zarn_type::handBack) {
            if (const auto breach = ledger_.handBack(static_cast<const char*>(data))) {
                fail(panelhost::describe(*breach).c_str(), "a hand-back");
            }
            return nullptr;
        }
        if (type != zarn_type::command || data == nullptr) {
            fail("unexpected call type from the script", std::to_string(type));
        }
        const std::string text(static_cast<const char*>(data));
        if (destroyed) {
            fail("command after AS", text);
        }
        requireNothingOwed(ledger_.nextCommand(), "before " + text);
        const panelhost::HostCommand command = parsed(text);
        const panelhost::ReplyRule rule = command.row().reply;
        if (command.word() == panelhost::Word::AS) {
            destroyed = true;
        }
        if (command.word() == panelhost::Word::IW) {
            checkWrite(command, text);
        }
        std::optional<std::string> reply;
        if (command.word() == panelhost::Word::SD) {
            reply = deviceReply(command);
        } else if (rule == panelhost::ReplyRule::NeverHandedBack) {
            // The host keeps these; the script only tests them for null.
            if (input_.ConsumeBool()) {
                reply = "ok";
            }
        } else if (rule != panelhost::ReplyRule::NoReply && input_.ConsumeBool()) {
            reply = input_.ConsumeRandomLengthString(40);
        }
        return ledger_.issue(text, rule, reply);
    }

    // At the end of a call into the script, every reply that must come back has come back.
    void requireNothingOwedAt(const std::string& when) {
        requireNothingOwed(ledger_.closeCall(), when);
    }

private:
    static void requireNothingOwed(const std::vector<panelhost::HandBackBreach>& breaches,
                                   const std::string& when) {
        if (!breaches.empty()) {
            fail(panelhost::describe(breaches.front()).c_str(), when);
        }
    }

    std::optional<std::string> deviceReply(const panelhost::HostCommand& command) {
        const DeviceReply& choice = deviceReplies[input_.ConsumeIntegralInRange<std::size_t>(
            0, sizeof deviceReplies / sizeof deviceReplies[0] - 1)];
        if (command.text(panelhost::Field::Name) == panelhost::vantrelInfodriver) {
            tallyDevice_ = choice.device;
        }
        if (choice.text == nullptr) {
            return std::nullopt;
        }
        return std::string(choice.text);
    }

    void checkWrite(const panelhost::HostCommand& command, const std::string& text) {
        if (command.device() != tallyDevice_) {
            fail("write to a device other than the infodriver", text);
        }
        if (!slotBelongsTo(pressPanel, command.slot())) {
            fail(("write outside the range of panel '" + pressPanel + "'").c_str(), text);
        }
    }

    FuzzedDataProvider& input_;
    panelhost::ReplyLedger ledger_{panelhost::ReplyLedger::Returned::Poisoned};
    int tallyDevice_ = 0;
};

// Ids such as "7", "0", "" and "02" own no slots in slotBelongsTo(), so a press on them must not
// write.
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

// One draw in five gives random text of up to 24 characters, the rest a table entry, so known
// names are reached often while unknown ones are still tried. The table must not be empty, as the
// index runs to n - 1.
std::string pick(FuzzedDataProvider& input, const char* const* table, std::size_t n) {
    if (input.ConsumeIntegralInRange<int>(0, 4) == 0) {
        return input.ConsumeRandomLengthString(24);
    }
    return table[input.ConsumeIntegralInRange<std::size_t>(0, n - 1)];
}

// Takes the length from the array type, so a table can grow without a count to update.
template <std::size_t N> std::string pick(FuzzedDataProvider& input, const char* const (&t)[N]) {
    return pick(input, t, N);
}

// One call into the script; what it returns is judged by the emulator's rule.
char* call(zarn_client_callback& script, void* data, int type) {
    char* result = script.callback(data, type);
    if (auto breach = panelhost::judgeResult(type, data, result)) {
        fail(breach->message.c_str(), "type " + std::to_string(type));
    }
    return result;
}

void deliverRevertive(zarn_client_callback& script, FuzzedDataProvider& input) {
    // Half the draws span all of int; the others stay near the real values, devices -1 to 12 and
    // slots 95 to 835, just past both ends of the panels' 101 to 828.
    const int device = input.ConsumeBool() ? input.ConsumeIntegral<int>()
                                           : input.ConsumeIntegralInRange<int>(-1, 12);
    const int slot = input.ConsumeBool() ? input.ConsumeIntegral<int>()
                                         : input.ConsumeIntegralInRange<int>(95, 835);
    const std::string text = input.ConsumeRandomLengthString(300);
    // The record ends in a text of varying length, so the block is sized as the offset of text
    // plus the characters and terminator. A text of 2 characters needs that offset plus 3 bytes.
    std::vector<char> storage(offsetof(revertive_record, text) + text.size() + 1);
    auto* record = reinterpret_cast<revertive_record*>(storage.data());
    record->device = device;
    record->index = slot;
    std::memcpy(storage.data() + offsetof(revertive_record, text), text.c_str(), text.size() + 1);
    call(script, input.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : record,
         zarn_type::revertive);
}

void deliverPress(zarn_client_callback& script, FuzzHost& host, FuzzedDataProvider& input) {
    const std::string panel = pick(input, panelIds);
    const std::string control = pick(input, controlIds);
    const std::string commandText = input.ConsumeBool() ? "value=" + pick(input, listValues)
                                                        : input.ConsumeRandomLengthString(30);
    // The record only points at this object and the strings above, so they must live until the
    // call returns.
    const parsed_command command(commandText.c_str());
    button_record record{};
    record.panel = input.ConsumeIntegralInRange<int>(0, 20) == 0 ? nullptr : panel.c_str();
    record.control = control.c_str();
    record.command = input.ConsumeIntegralInRange<int>(0, 20) == 0 ? nullptr : &command;
    // Set just for the duration of the call: checkWrite() reads it while the press is running, and
    // clearing it afterwards forbids writes from other events.
    host.pressPanel = panel;
    call(script, input.ConsumeIntegralInRange<int>(0, 30) == 0 ? nullptr : &record,
         zarn_type::button);
    host.pressPanel.clear();
}

void deliverParentCommand(zarn_client_callback& script, FuzzedDataProvider& input) {
    const std::string text = pick(input, parentCommands);
    char* reply = call(script, const_cast<char*>(text.c_str()), zarn_type::parent);
    // A reply from the script travels the other way: the driver is the one that owes it back, and
    // it hands it to the script.
    if (reply != nullptr) {
        call(script, reply, zarn_type::handBack);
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
    host.requireNothingOwedAt("the end of start-up");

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
            const int id =
                input.ConsumeBool() ? 1 : input.ConsumeIntegral<int>(); // the take's timer
            call(*script, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)),
                 zarn_type::timer);
            break;
        }
        case 7:
            // A type code outside the channel's.
            call(*script, nullptr, input.ConsumeIntegral<int>() | 8);
            break;
        case 8:
            call(*script, nullptr, zarn_type::handBack);
            break;
        default:
            call(*script, nullptr,
                 input.ConsumeIntegralInRange<int>(zarn_type::type6, zarn_type::type7));
            break;
        }
        host.requireNothingOwedAt("the end of a host call");
    }
    script.reset();
    if (withHost && !host.destroyed) {
        fail("destruction did not send AS", "");
    }
    return 0;
}
