// A panel host built for the Microsoft C++ ABI, as a Visual C++ host is: it loads the panel
// library by its plain export and drives one whole session through the two-slot interface
// (slot 0 the scalar deleting destructor, slot 1 callback). It checks every command that
// matters, that each reply the script owes comes back once, and the tear-down.
//
//   ms_abi_host LIBRARY.dll
//
// Built by clang for i686-pc-windows-msvc with no standard header; MinGW links it.
#include "host_link/zarn_client_callback.h"
#include "ms_records.h"
#include "ms_runtime.h"

namespace {

int failures = 0;

void fail(const char* step, const char* what, const char* detail) {
    ++failures;
    printf("FAIL %s: %s%s%s\n", step, what, detail[0] != 0 ? ": " : "", detail);
}

bool startsWith(const char* text, const char* start) {
    return strncmp(text, start, strlen(start)) == 0;
}

// Every command the script sent, in order.
constexpr int maxCommands = 4096;
char* commands[maxCommands];
int commandCount = 0;

// Every reply the host gave with a buffer of its own, and whether it came back.
struct Reply {
    char* text;
    bool owed; // the script must hand it back (SD, XI, TG, RN)
    bool returned;
};
constexpr int maxReplies = 4096;
Reply replies[maxReplies];
int replyCount = 0;
int strayHandBacks = 0;

class TestHost : public zarn_client_callback {
public:
    char* callback(void* data, int type) override {
        if (type == zarn_type::handBack) {
            handBack(static_cast<char*>(data));
            return nullptr;
        }
        if (type != zarn_type::command || data == nullptr) {
            ++strayHandBacks;
            return nullptr;
        }
        const char* text = static_cast<const char*>(data);
        if (commandCount < maxCommands) {
            commands[commandCount++] = copyText(text);
        }
        if (startsWith(text, "SD 'CTA SDI Router'")) {
            return reply("1 0", true);
        }
        if (startsWith(text, "SD 'CTA Audio Router'")) {
            return reply("2 0", true);
        }
        if (startsWith(text, "SD 'CTA Tally Infodriver'")) {
            return reply("12 0", true);
        }
        if (startsWith(text, "RN ")) {
            // RN device database index: the name is "MON index".
            const char* index = text + strlen(text);
            while (index > text && index[-1] != ' ') {
                --index;
            }
            char name[32] = "MON ";
            memcpy(name + 4, index, strlen(index) + 1);
            return reply(name, true);
        }
        if (startsWith(text, "PI ") || startsWith(text, "PS ") || startsWith(text, "PR ")) {
            return reply("ok", false);
        }
        return nullptr;
    }

private:
    char* reply(const char* text, bool owed) {
        if (replyCount == maxReplies) {
            return nullptr;
        }
        Reply& r = replies[replyCount++];
        r.text = copyText(text);
        r.owed = owed;
        r.returned = false;
        return r.text;
    }

    void handBack(char* text) {
        for (int i = 0; i < replyCount; ++i) {
            if (replies[i].text == text) {
                if (!replies[i].owed) {
                    fail("hand-back", "a reply the host keeps came back", text);
                } else if (replies[i].returned) {
                    fail("hand-back", "a reply came back twice", text);
                }
                replies[i].returned = true;
                return;
            }
        }
        ++strayHandBacks; // null included: every reply of this host is a text
    }
};

// One step of the session: the commands it made the script send.
struct Step {
    const char* name;
    int first;
};

Step begin(const char* name) {
    return Step{name, commandCount};
}

void expectSent(const Step& step, const char* command) {
    for (int i = step.first; i < commandCount; ++i) {
        if (strcmp(commands[i], command) == 0) {
            return;
        }
    }
    fail(step.name, "not sent", command);
}

// The step sent exactly these commands, in this order.
void expectExactly(const Step& step, const char* const* expected, int count) {
    if (commandCount - step.first != count) {
        printf("  %s sent %d commands, not %d:\n", step.name, commandCount - step.first, count);
        for (int i = step.first; i < commandCount && i < step.first + 20; ++i) {
            printf("    %s\n", commands[i]);
        }
        fail(step.name, "wrong number of commands", "");
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (strcmp(commands[step.first + i], expected[i]) != 0) {
            printf("  command %d is \"%s\"\n", i + 1, commands[step.first + i]);
            fail(step.name, "expected", expected[i]);
        }
    }
}

void expectAllReturned(const Step& step) {
    for (int i = 0; i < replyCount; ++i) {
        if (replies[i].owed && !replies[i].returned) {
            fail(step.name, "a reply was not handed back", replies[i].text);
            replies[i].returned = true; // reported once
        }
    }
    if (strayHandBacks != 0) {
        fail(step.name, "a hand-back of a pointer the host never gave, or an odd call", "");
        strayHandBacks = 0;
    }
}

char emptyText[1] = "";

void press(zarn_client_callback* script, const char* panel, const char* control,
           const char* listEntry) {
    // A list reports its choice as "=ENTRY": the head empty, the entry the value.
    ParsedCommand command;
    command.head = emptyText;
    for (const char*& sub : command.sub) {
        sub = emptyText;
    }
    command.value = listEntry != nullptr ? listEntry : emptyText;
    command.subCount = 0;
    command.hasValue = listEntry != nullptr ? 1 : 0;
    command.buffer = nullptr;
    ButtonRecord record;
    for (unsigned char& b : record.reserved) {
        b = 0xA5; // the host's own bytes, which the library never reads
    }
    record.panel = panel;
    record.control = control;
    record.command = &command;
    if (script->callback(&record, zarn_type::button) != nullptr) {
        fail("press", "a press returned a text", control);
    }
}

void revertive(zarn_client_callback* script, int device, int slot, const char* text) {
    RevertiveRecord record;
    record.device = device;
    record.reserved0 = -1;
    record.index = slot;
    record.reserved1 = -1;
    memcpy(record.text, text, strlen(text) + 1);
    if (script->callback(&record, zarn_type::revertive) != nullptr) {
        fail("revertive", "a revertive returned a text", text);
    }
}

using LoadScript = zarn_client_callback* (*)(zarn_client_callback*, const char*);

} // namespace

extern "C" int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: ms_abi_host LIBRARY.dll\n");
        return 2;
    }
    void* module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        printf("FAIL: %s does not load\n", argv[1]);
        return 1;
    }
    auto load = reinterpret_cast<LoadScript>(GetProcAddress(module, "load_zarn_client_script"));
    if (load == nullptr) {
        printf("FAIL: %s has no export load_zarn_client_script\n", argv[1]);
        return 1;
    }
    TestHost* host = new TestHost;

    Step step = begin("start-up");
    zarn_client_callback* script = load(host, "C:/panels");
    if (script == nullptr) {
        printf("FAIL: load_zarn_client_script returned null\n");
        return 1;
    }
    if (commandCount == 0 || strcmp(commands[0], "PI '1' 'C:/panels/Menu_Bar.zarn_ui'") != 0) {
        fail(step.name, "the first command is not", "PI '1' 'C:/panels/Menu_Bar.zarn_ui'");
    }
    expectSent(step, "SD 'CTA SDI Router'");
    expectSent(step, "SD 'CTA Audio Router'");
    expectSent(step, "SD 'CTA Tally Infodriver'");
    expectSent(step, "RN 1 1 128");
    expectSent(step, "TP 'add=012 - MON 12' '3' 'MtxDest'");
    expectSent(step, "PS '1' 'C:/panels/Menu_Bar.zarn_ui'");
    expectSent(step, "PS '2' 'C:/panels/Mixer_Inputs.zarn_ui'");
    expectSent(step, "IR 12 101 828");
    if (commandCount == 0 || strcmp(commands[commandCount - 1], "IP 12 701 828") != 0) {
        fail(step.name, "the last command is not", "IP 12 701 828");
    }
    expectAllReturned(step);

    step = begin("revertive before the choice");
    revertive(script, 12, 312, "17");
    expectExactly(step, nullptr, 0);

    step = begin("press 2 Out_5");
    press(script, "2", "Out_5", nullptr);
    const char* const out5[] = {"TP 'statesheet=KQSourceSelected' '2' 'Out_5'"};
    expectExactly(step, out5, 1);

    step = begin("press 2 MixIn_7");
    press(script, "2", "MixIn_7", nullptr);
    const char* const mixIn7[] = {
        "TP 'statesheet=KQSourceSelected' '2' 'MixIn_7'",
        "TP 'statesheet=KQ_TakeHigh' '2' 'Assign'",
        "CE '2' 'Assign'",
        "ET 1 500",
    };
    expectExactly(step, mixIn7, 4);

    step = begin("timer tick 1");
    // The timer id travels in the pointer value itself.
    if (script->callback(reinterpret_cast<void*>(1), zarn_type::timer) != nullptr) {
        fail(step.name, "a tick returned a text", "");
    }
    const char* const tick[] = {"TP 'statesheet=KQ_TakeLow' '2' 'Assign'"};
    expectExactly(step, tick, 1);

    step = begin("press 2 Assign");
    press(script, "2", "Assign", nullptr);
    expectSent(step, "IW 12 '5' 107 1");
    expectSent(step, "CD '2' 'Assign'");

    step = begin("press 1 StAUMD");
    press(script, "1", "StAUMD", nullptr);
    expectSent(step, "PR '2'");
    expectSent(step, "PS '3' 'C:/panels/StudioA_UMD.zarn_ui'");

    step = begin("press 3 MtxDest 012");
    press(script, "3", "MtxDest", "012 - MON 12");
    const char* const choose[] = {
        "TP 'text=12' '3' 'DestID'",
        "TP 'text=MON 12' '3' 'DestName'",
        "TP 'text=17' '3' 'UMD_ID'",
    };
    expectExactly(step, choose, 3);

    step = begin("keypad 4 2");
    press(script, "3", "Pad_4", nullptr);
    press(script, "3", "Pad_2", nullptr);
    const char* const keypad[] = {"TP 'text=4' '3' 'Value'", "TP 'text=42' '3' 'Value'"};
    expectExactly(step, keypad, 2);

    step = begin("press 3 Set");
    press(script, "3", "Set", nullptr);
    const char* const set[] = {"IW 12 '42' 312 1", "TP 'text=0' '3' 'Value'"};
    expectExactly(step, set, 2);

    step = begin("revertive of the new value");
    revertive(script, 12, 312, "42");
    const char* const shown[] = {"TP 'text=42' '3' 'UMD_ID'"};
    expectExactly(step, shown, 1);

    step = begin("parent commands");
    char setParam[] = "myParam=abc";
    if (script->callback(setParam, zarn_type::parent) != nullptr) {
        fail(step.name, "myParam=abc has a reply", "");
    }
    char ask[] = "return=myParam";
    char* answer = script->callback(ask, zarn_type::parent);
    if (answer == nullptr || strcmp(answer, "myParam=abc") != 0) {
        fail(step.name, "return=myParam is not answered", answer != nullptr ? answer : "(null)");
    }
    if (answer != nullptr && script->callback(answer, zarn_type::handBack) != nullptr) {
        fail(step.name, "the hand-back returned a text", "");
    }
    expectExactly(step, nullptr, 0);

    step = begin("type codes the script does not know");
    if (script->callback(nullptr, 8) != nullptr || script->callback(nullptr, 0) != nullptr ||
        script->callback(nullptr, -1) != nullptr) {
        fail(step.name, "an odd type code returned a text", "");
    }
    expectExactly(step, nullptr, 0);
    expectAllReturned(step);

    step = begin("destruction");
    delete script; // slot 0, flags 1
    const char* const teardown[] = {"IU 12", "AS"};
    expectExactly(step, teardown, 2);
    expectAllReturned(step);

    // A second object is independent of the first. Destroyed by an explicit destructor call,
    // which Visual C++ makes through slot 0 with bit 0 clear: the tear-down runs in full and the
    // memory is not freed (a host does that only for an object it placed itself; this one is
    // left to the end of the process).
    step = begin("a second object");
    zarn_client_callback* second = load(host, "");
    if (second == nullptr || commandCount == step.first ||
        strcmp(commands[step.first], "PI '1' 'Menu_Bar.zarn_ui'") != 0) {
        fail(step.name, "the second start-up does not begin with", "PI '1' 'Menu_Bar.zarn_ui'");
    }
    expectAllReturned(step);
    if (second != nullptr) {
        step = begin("destructor call without freeing");
        second->~zarn_client_callback();
        expectExactly(step, teardown, 2);
    }

    delete host;
    FreeLibrary(module);
    printf("%d commands, %d replies; %s\n", commandCount, replyCount,
           failures == 0 ? "every check passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
