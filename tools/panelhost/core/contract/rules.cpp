/*
 * Keeps the rulebook as one constant table and answers the questions the judges share: what a rule
 * is called, which rule a name stands for, whether a call has to stay silent, and what is wrong
 * with a returned pointer. A rule's enum value is its row in the table, so finding a rule is plain
 * indexing and finding a name is a walk over the rows. judgeResult leans on mustSendNothing and
 * silentCallRule, so a silent call that returns a pointer breaks the same rule as one that sends a
 * command. Nothing here changes after start-up.
 */
#include "rules.h"

#include <cstring>

#include "host_link/zarn_client_callback.h"

namespace panelhost {
namespace {

// The rows have to stand in the order of the Rule enum: two rows swapped would still compile, and
// each rule would carry the other's name, severity and text. The flag after the severity is false
// only for the last four rows, the host's own set-up.
constexpr RuleInfo rules[] = {
    {"export", Severity::Error, true,
     "load_zarn_client_script exists under its plain name and returns a new object per call"},
    {"interface", Severity::Error, true,
     "the script object and the host's object are called by the places their native C++ ABI "
     "gives a virtual destructor and callback: on Windows slot 0 the scalar deleting "
     "destructor, slot 1 callback, both thiscall"},
    {"null-host", Severity::Error, true, "an object created with a null host sends nothing"},
    {"teardown", Severity::Error, true,
     "the destruction sends \"AS\" once, as its last command, and nothing comes after it"},
    {"type-codes", Severity::Error, true,
     "a call with a type code outside 1 to 7 returns null and sends nothing"},
    {"type5-null", Severity::Error, true, "type 5 with null returns null and sends nothing"},
    {"parent-replies", Severity::Error, true,
     "a type-3 reply is null or a non-empty NUL-terminated buffer that stays unchanged until "
     "it is handed back"},
    {"hand-backs", Severity::Error, true,
     "the replies of SD, XI and TG (when not null) and of RN (always) are handed back once, "
     "before the next command and before the call returns; no other reply is handed back"},
    {"threads", Severity::Error, true,
     "the host is called only inside a call into the script, on the thread that made it"},
    {"commands", Severity::Error, true,
     "every command text is well-formed: a known word, single blanks, balanced apostrophes, "
     "plain decimal numbers, the fields of its word"},
    {"returns", Severity::Error, true, "every call of a type but 3 returns null"},
    {"exceptions", Severity::Error, true, "no exception leaves a call into the script"},
    {"devices", Severity::Error, true,
     "IR, IP and IW name a device by a number an SD reply gave (0 only after a look-up that "
     "had no reply)"},
    {"heap", Severity::Error, true,
     "what the script allocates while it runs is freed again: its heap does not grow with the "
     "number of events, and a type-3 reply is freed when it is handed back"},
    {"slow-call", Severity::Warning, true,
     "no call into the script is slower than the bound (a failure at the highest strictness)"},
    {"large-text", Severity::Warning, true, "no command text or type-3 reply is over 64 KiB"},
    {"stdout", Severity::Warning, true,
     "the script writes nothing to the process's standard output, which the host may use for "
     "its own"},
    {"hand-back-calls", Severity::Warning, true,
     "the script calls the host for nothing while the host hands back its type-3 reply (type 5)"},
    {"write-ranges", Severity::Warning, true,
     "IW writes only slots of a range the script registered (IR)"},
    {"poll-ranges", Severity::Warning, true,
     "IP polls only ranges that hold a slot the script registered (IR): a poll of none brings "
     "nothing"},
    {"reply-ownership", Severity::Error, true,
     "a reply buffer of the host is the host's again once the script hands it back, or, for a "
     "reply that is never handed back, once the call it came in returns: the script neither "
     "writes nor reads it after that"},
    {"records", Severity::Error, true,
     "the revertive and button records, their texts and the split command of a press live only "
     "for the call they come with: the script keeps no pointer into them past it"},
    {"reserved-fields", Severity::Error, true,
     "the bytes of the records that are the host's (offsets 4 and 12 of the revertive record, 0 "
     "to 7 of the button record, the filler of the split command) are neither read nor written"},
    {"own-host", Severity::Error, true,
     "each script object calls only the host object it was created with, however many objects "
     "there are"},
    {"layout", Severity::Error, false,
     "every layout file a panel names is inside the panel directory and readable"},
    {"addressing", Severity::Warning, false,
     "commands name panels, controls, devices, entries and properties the host has"},
    {"limits", Severity::Error, false, "no command or event asks more of the host than it takes"},
    {"host-failure", Severity::Error, false, "the host answers every call"},
};
// Count is the last enumerator, so its value is the number of rules before it. The check compares
// numbers of rows and not their order.
static_assert(sizeof rules / sizeof rules[0] == static_cast<std::size_t>(Rule::Count),
              "one row per rule");

} // namespace

// The index is not checked, so a caller passes a real rule: Rule::Count lies one past the last
// row.
const RuleInfo& ruleInfo(Rule rule) {
    return rules[static_cast<std::size_t>(rule)];
}

// The match is exact, case included: "hand-backs" is found at row 7 and gives Rule::HandBacks,
// while "Hand-Backs" or an empty name gives nothing.
std::optional<Rule> ruleNamed(std::string_view name) {
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if (name == rules[r].name) {
            return static_cast<Rule>(r);
        }
    }
    return std::nullopt;
}

// Codes 0 and 8 lie outside the range and must stay silent. Type 5 lies inside it and must stay
// silent only when data is null.
bool mustSendNothing(int type, const void* data) {
    return type < zarn_type::revertive || type > zarn_type::type7 ||
           (type == zarn_type::handBack && data == nullptr);
}

// Meant for calls mustSendNothing has said yes to: whatever is not type 5 with null comes out as
// TypeCodes, an ordinary type included.
Rule silentCallRule(int type, const void* data) {
    return type == zarn_type::handBack && data == nullptr ? Rule::Type5Null : Rule::TypeCodes;
}

std::optional<Breach> judgeResult(int type, const void* data, const char* result) {
    // Null is right for every type; for type 3 it is also how an empty reply has to come.
    if (result == nullptr) {
        return std::nullopt;
    }
    // Only a type-3 result is read. For the other types the pointer alone is the breach, and what
    // it points to is left untouched.
    if (type == zarn_type::parent) {
        if (*result == '\0') {
            return Breach{Rule::ParentReplies,
                          "the reply is an empty buffer; an empty reply must come as null"};
        }
        // strlen relies on the terminating NUL the contract asks for. A reply of exactly 65536
        // bytes still passes; 65537 is too large.
        const std::size_t length = std::strlen(result);
        if (length > largeTextBytes) {
            return Breach{Rule::LargeText,
                          "the reply is " + std::to_string(length) + " bytes long, over 64 KiB"};
        }
        return std::nullopt;
    }
    // A pointer from type 9 breaks TypeCodes, one from type 5 with null breaks Type5Null, and one
    // from type 5 with data breaks Returns.
    const Rule rule = mustSendNothing(type, data) ? silentCallRule(type, data) : Rule::Returns;
    return Breach{rule, "type " + std::to_string(type) +
                            " returned a pointer; every type but 3 returns null"};
}

} // namespace panelhost
