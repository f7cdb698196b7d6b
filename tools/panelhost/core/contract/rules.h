// The rulebook: every rule a host holds a script to, with its name, its severity and what it
// says. The rules of the channel's contract come first; after them the rules of the emulated
// host's own set-up, which name what a host could not do for a well-formed command. Every judge
// (the emulated host, the validator, the test host, the fuzz target) names what it finds by
// these rules; a new rule is one row here and the code that finds its breaches.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace panelhost {

enum class Severity { Warning, Error };

enum class Rule {
    // The channel's contract.
    Export,        // the export exists under its plain name and returns an object
    Interface,     // the object's vtable has the layout the platform's host calls
    NullHost,      // with a null host nothing is sent
    Teardown,      // "AS" exactly once, last, during destruction; nothing after it
    TypeCodes,     // type codes outside 1 to 7 return null and send nothing
    Type5Null,     // type 5 with null returns null and sends nothing
    ParentReplies, // type-3 replies: non-empty NUL-terminated buffers valid until handed back
    HandBacks,     // replies handed back exactly as the command set says
    Threads,       // host calls only inside a call into the script, on its thread
    Commands,      // every command text well-formed
    Returns,       // every type but 3 returns null
    Exceptions,    // no exception leaves a call into the script
    Devices,       // slots registered, polled and written only of devices SD replies gave
    Heap,          // the script's heap does not grow with the number of events
    SlowCall,  // no call slower than the bound (a failure at the validator's highest strictness)
    LargeText, // no command text or type-3 reply over 64 KiB
    Stdout,    // nothing written to the process's standard output
    HandBackCalls,  // nothing sent while the host hands back a type-3 reply
    WriteRanges,    // IW only to slots of a range the script registered
    PollRanges,     // IP only of ranges that hold a slot the script registered
    ReplyOwnership, // a reply handed back, or whose call returned, is neither written nor read
    Records,        // the records of a call and their texts are touched only during that call
    ReservedFields, // the reserved bytes of the records are neither read nor written
    OwnHost,        // each object calls only the host it was created with
    // The host's set-up.
    Layout,      // a layout file that is missing, malformed or outside the panel directory
    Addressing,  // a panel, control, device, entry or property the host does not have
    Limits,      // more than the host takes at once
    HostFailure, // the host itself failed on a call
    Count
};

struct RuleInfo {
    const char* name; // as reports print it: "hand-backs"
    Severity severity;
    bool contract;          // a rule of the channel's contract, not of the host's set-up
    const char* definition; // what the rule holds the script to
};

const RuleInfo& ruleInfo(Rule rule);
inline const char* ruleName(Rule rule) {
    return ruleInfo(rule).name;
}
inline Severity ruleSeverity(Rule rule) {
    return ruleInfo(rule).severity;
}
inline bool contractRule(Rule rule) {
    return ruleInfo(rule).contract;
}
std::optional<Rule> ruleNamed(std::string_view name);

// One breach of a rule, as a judge words it.
struct Breach {
    Rule rule;
    std::string message;
};

// The longest command text or type-3 reply that is not suspicious.
constexpr std::size_t largeTextBytes = 64 * 1024;

// Calls into the script that must make it send nothing: type codes outside 1 to 7, and type 5
// with null. The rule such a call breaks when the script sends something all the same.
bool mustSendNothing(int type, const void* data);
Rule silentCallRule(int type, const void* data);

// What a call into the script returned: null for every type but 3, whose reply is null or a
// text that is not empty (and not over largeTextBytes).
std::optional<Breach> judgeResult(int type, const void* data, const char* result);

} // namespace panelhost
