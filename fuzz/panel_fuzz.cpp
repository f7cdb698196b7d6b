// Drives the whole panel through the channel with host calls and host replies chosen by the
// fuzzer, and checks what must hold whatever the host and the facility send:
//  - every slot write names the infodriver's device and a slot of the panel that wrote it;
//  - every command is well-formed by the emulator's grammar: no quoted field carries an
//    apostrophe, numbers are plain decimal;
//  - every reply buffer is handed back exactly as the emulator's reply rules say, none twice;
//  - every call returns what the emulator's rules allow.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "host_command.h"
#include "host_link/export.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"
#include "reply_rules.h"
#include "rules.h"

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
// The pairs spell out the reading rule: leading blanks and trailing text are ignored ("  42abc"
// gives 42), a text with no leading number or no reply at all gives 0, and a number beyond int is
// clamped, so "99999999999 1" gives INT_MAX.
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
    // Both bounds are inclusive: 101 to 136 is 36 slots, 301 to 428 is 128. The id is compared as
    // text, so "02" is not panel 2.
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
    // Any other id owns no slot, the empty one included, which makes a write outside a press fail.
    return false;
}

// Plays the host and judges the script at the same time. Its answers come from the same input
// stream as the events, so one input fixes the whole session. Between calls it remembers which
// replies are still owed, the device number last given for the infodriver, and whether AS was
// seen.
class FuzzHost : public zarn_client_callback {
public:
    explicit FuzzHost(FuzzedDataProvider& input) : input_(input) {}

    // owed_ owns the buffers given out until handBack() takes them back; what is left is freed
    // here.
    ~FuzzHost() override {
        for (char* reply : owed_) {
            delete[] reply;
        }
    }

    // The panel id of the press being delivered; empty outside presses (no write allowed).
    std::string pressPanel;
    bool destroyed = false;

    char* callback(void* data, int type) override {
        // Hand-backs are handled before the null test below, because null is valid data for them
        // and for no other call from the script.
        if (type == zarn_type::handBack) {
            handBack(static_cast<char*>(data));
            return nullptr;
        }
        if (type != zarn_type::command || data == nullptr) {
            fail("unexpected call type from the script", std::to_string(type));
        }
        const std::string text(static_cast<const char*>(data));
        if (destroyed) {
            fail("command after AS", text);
        }
        // Checked before this command can add a debt of its own, so a failure points at the
        // previous reply.
        requireNothingOwed(text);
        const panelhost::HostCommand command = parsed(text);
        const panelhost::ReplyRule rule = command.row().reply;
        if (command.word() == panelhost::Word::AS) {
            destroyed = true;
        }
        if (command.word() == panelhost::Word::IW) {
            checkWrite(command, text);
        }
        char* answer = nullptr;
        if (command.word() == panelhost::Word::SD) {
            // A device query draws from the table instead of random text, so that the number the
            // panel should have read is known.
            answer = answerDevice(command);
        } else if (rule == panelhost::ReplyRule::NeverHandedBack) {
            // The host keeps these; the script only tests them for null.
            return input_.ConsumeBool() ? const_cast<char*>("ok") : nullptr;
        } else if (rule != panelhost::ReplyRule::NoReply && input_.ConsumeBool()) {
            answer = buffer(input_.ConsumeRandomLengthString(40));
        }
        // The rule decides with the answer at hand, since for some commands a null must be handed
        // back too. A buffer that would not come back is freed at once and the script gets null,
        // so nothing leaks.
        if (panelhost::owedBack(rule, answer != nullptr)) {
            owe(answer, text);
        } else {
            delete[] answer;
            answer = nullptr;
        }
        return answer;
    }

    // Before each new command and at the end, every reply that must come back has come back.
    void requireNothingOwed(const std::string& next) {
        // Debts take two forms: buffers in owed_, and a null reply, which has no address to store
        // and is held as the flag mustHandBack_.
        if (!owed_.empty()) {
            fail("reply not handed back before", next + " (after " + lastReplied_ + ")");
        }
        if (mustHandBack_) {
            fail("RN reply (null too) not handed back before", next);
        }
    }

private:
    char* answerDevice(const panelhost::HostCommand& command) {
        const DeviceReply& choice = deviceReplies[input_.ConsumeIntegralInRange<std::size_t>(
            0, sizeof deviceReplies / sizeof deviceReplies[0] - 1)];
        // Replies for other device names leave the expected number alone. If the infodriver is
        // asked for again, the newest reply counts.
        if (command.text(panelhost::Field::Name) == "CTA Tally Infodriver") {
            tallyDevice_ = choice.device;
        }
        return choice.text == nullptr ? nullptr : buffer(choice.text);
    }

    void checkWrite(const panelhost::HostCommand& command, const std::string& text) {
        if (command.device() != tallyDevice_) {
            fail("write to a device other than the infodriver", text);
        }
        if (!slotBelongsTo(pressPanel, command.slot())) {
            fail(("write outside the range of panel '" + pressPanel + "'").c_str(), text);
        }
    }

    // Allocated with new[] to match the delete[] in handBack(), callback() and the destructor. The
    // extra byte holds the terminator, so an empty text still gets a buffer and differs from no
    // reply.
    static char* buffer(const std::string& text) {
        char* b = new char[text.size() + 1];
        std::memcpy(b, text.c_str(), text.size() + 1);
        return b;
    }

    // The script owes this reply back: the buffer, or for null the hand-back of null.
    void owe(char* reply, const std::string& command) {
        lastReplied_ = command;
        if (reply == nullptr) {
            mustHandBack_ = true;
        } else {
            owed_.insert(reply);
        }
    }

    void handBack(char* reply) {
        if (reply == nullptr) {
            // A null is accepted once per debt: the flag is cleared below, so a second null
            // without a new RN reply fails.
            if (!mustHandBack_) {
                fail("null handed back where no RN reply was owed", lastReplied_);
            }
            mustHandBack_ = false;
            return;
        }
        // Erasing before freeing catches a double hand-back: the second time the pointer is no
        // longer in the set, erase returns 0, and delete[] is not reached.
        if (owed_.erase(reply) == 0) {
            fail("hand-back of a pointer not owed (never given, or given back twice)",
                 lastReplied_);
        }
        delete[] reply;
    }

    FuzzedDataProvider& input_;
    std::set<char*> owed_;
    bool mustHandBack_ = false;
    std::string lastReplied_;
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
    // Declared before the script so that it is destroyed after it; the script still sends commands
    // to the host while it is torn down.
    FuzzHost host(input);
    // One run in sixteen loads the panel with a null host, which it must survive through all
    // events.
    const bool withHost = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    const std::string directory = input.ConsumeBool() ? "panels" : "";
    std::unique_ptr<zarn_client_callback, zarn_client_deleter> script(
        load_zarn_client_script(withHost ? &host : nullptr, directory.c_str()));
    if (!script) {
        fail("export returned no object", "");
    }
    host.requireNothingOwed("the end of start-up");

    int events = 0;
    // An event may use up the input midway; the provider then yields fixed values, so the event
    // still finishes. The cap of 400 bounds the time one input takes.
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
            // The timer id travels in the pointer value itself, so nothing may dereference it.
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
        host.requireNothingOwed("the end of a host call");
    }
    // Destroyed by hand so that the check below can see whether AS was sent. Without a host there
    // is nobody to receive it, hence the withHost test.
    script.reset();
    if (withHost && !host.destroyed) {
        fail("destruction did not send AS", "");
    }
    return 0;
}
