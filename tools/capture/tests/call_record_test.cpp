// Two records of a call are the same call only when every field the call carried or got back is
// the same: replay and diff stand on that. One row per field, each changed alone; the header
// of a call (its number, time, depth, line), what a hand-back returned, and reply ids where they
// are not asked for do not count.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "call_record.h"

namespace {

using namespace capture;

// Passes the pointer on as it is, so a row can hand in nullptr where it wants a null text in place
// of a string.
Text text(const char* bytes) {
    Text t;
    t.set(bytes);
    return t;
}

// The sequence number and time are fixed, so two records built here differ only in payload and
// direction. Calls made by the script must pass ScriptToHost themselves.
CallRecord record(Payload payload, Direction direction = Direction::HostToScript) {
    CallRecord r;
    r.seq = 7;
    r.micros = 1000;
    r.direction = direction;
    r.payload = std::move(payload);
    return r;
}

CallRecord load() {
    return record(Load{text("/panels"), true});
}
// Not null, device 12, slot 312, text "42": the revertive rows change these one at a time.
CallRecord revertive() {
    return record(Revertive{false, 12, 312, text("42")});
}
// Both sub-fields are filled and counted, so a row can change the first, the last or the count
// alone and still leave the rest of the command equal.
CallRecord press() {
    Press p{false, text("3"), text("MtxDest"), {}};
    p.command.head = text("select");
    // The count is held apart from the list's length: one row lowers it to 1 while the list keeps
    // two entries, another adds a third entry while it stays 2.
    p.command.subCount = 2;
    p.command.sub = {text("a"), text("b")};
    p.command.hasValue = true;
    p.command.value = text("012 - MON 12");
    return record(p);
}
CallRecord parent() {
    return record(Parent{text("return=myParam")});
}
CallRecord tick() {
    return record(Tick{1});
}
// Rows call this through a lambda, because a default argument is no part of a function's type and
// std::function<CallRecord()> could not hold the function itself.
CallRecord handBack(Direction direction = Direction::ScriptToHost) {
    return record(HandBack{Ref::Id, 4, "SD 'CTA SDI Router'"}, direction);
}
// The direction matters here: the rows expect a changed result to count when the script made the
// call and not when the host did.
CallRecord otherType(Direction direction = Direction::ScriptToHost) {
    return record(OtherType{6, false, Result::Pointer}, direction);
}
CallRecord destroy() {
    return record(Destroy{true, 1});
}
CallRecord returned() {
    return record(Return{Result::Text, text("myParam=abc"), 6});
}
// Carries both the script's text and the host's answer (result, reply, reply id), since the rows
// change either side.
CallRecord command() {
    return record(Command{text("SD 'CTA SDI Router'"), Result::Text, text("7 0"), 4},
                  Direction::ScriptToHost);
}

// std::get throws when the record holds another payload type, so a row whose change does not fit
// its base fails instead of leaving the record unchanged.
template <class T> T& of(CallRecord& r) {
    return std::get<T>(r.payload);
}

// One row: how to build a record, the one thing to change in it, and the answer expected from
// sameCall. The base is a function, so each test starts from a fresh record.
struct Change {
    const char* name;
    std::function<CallRecord()> base;
    std::function<void(CallRecord&)> change;
    // Handed to sameCall as its third argument; the rows on reply ids come in pairs, one with true
    // and one with false.
    bool compareIds;
    bool same; // whether the changed record is still the same call
};

// GoogleTest finds this by its name and the argument's namespace, and prints the row's name for a
// failing test instead of the raw bytes of the struct.
void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

class SameCall : public testing::TestWithParam<Change> {};

// Compares a record with its changed copy in both orders, so a comparison that looks at a field of
// one side only is caught as well.
TEST_P(SameCall, HoldsEveryFieldTheCallCarried) {
    const Change& c = GetParam();
    const CallRecord a = c.base();
    // A copy, not a second call of base, so that the row's change is the only possible difference.
    CallRecord b = a;
    c.change(b);
    EXPECT_EQ(sameCall(a, b, c.compareIds), c.same);
    EXPECT_EQ(sameCall(b, a, c.compareIds), c.same);
}

// A new field of a payload needs a row here, with same false if it belongs to the call and true if
// it does not. For example, return_id turns id 6 into 7 and expects a different call with ids
// compared, while return_id_unasked makes the same change and expects the same call.
const Change changes[] = {
    // Every kind of call, each field alone.
    {"direction", [] { return handBack(); },
     [](CallRecord& r) { r.direction = Direction::HostToScript; }, true, false},
    {"kind", tick, [](CallRecord& r) { r.payload = Parent{text("1")}; }, true, false},
    {"load_directory", load, [](CallRecord& r) { of<Load>(r).directory = text("/other"); }, true,
     false},
    {"load_directory_null", load, [](CallRecord& r) { of<Load>(r).directory = text(nullptr); },
     true, false},
    {"load_host", load, [](CallRecord& r) { of<Load>(r).hostGiven = false; }, true, false},
    {"revertive_null", revertive, [](CallRecord& r) { of<Revertive>(r).null = true; }, true, false},
    {"revertive_device", revertive, [](CallRecord& r) { of<Revertive>(r).device = 7; }, true,
     false},
    {"revertive_slot", revertive, [](CallRecord& r) { of<Revertive>(r).slot = 313; }, true, false},
    {"revertive_text", revertive, [](CallRecord& r) { of<Revertive>(r).text = text("43"); }, true,
     false},
    {"press_null", press, [](CallRecord& r) { of<Press>(r).null = true; }, true, false},
    {"press_panel", press, [](CallRecord& r) { of<Press>(r).panel = text("4"); }, true, false},
    {"press_control", press, [](CallRecord& r) { of<Press>(r).control = text("MtxSrc"); }, true,
     false},
    {"press_command_null", press, [](CallRecord& r) { of<Press>(r).command.null = true; }, true,
     false},
    {"press_head", press, [](CallRecord& r) { of<Press>(r).command.head = text("pick"); }, true,
     false},
    {"press_sub_count", press, [](CallRecord& r) { of<Press>(r).command.subCount = 1; }, true,
     false},
    {"press_first_sub", press, [](CallRecord& r) { of<Press>(r).command.sub[0] = text("x"); }, true,
     false},
    {"press_last_sub", press, [](CallRecord& r) { of<Press>(r).command.sub[1] = text("x"); }, true,
     false},
    {"press_has_value", press, [](CallRecord& r) { of<Press>(r).command.hasValue = false; }, true,
     false},
    {"press_value", press, [](CallRecord& r) { of<Press>(r).command.value = text("013 - MON 13"); },
     true, false},
    {"parent_text", parent, [](CallRecord& r) { of<Parent>(r).text = text("return=all"); }, true,
     false},
    {"parent_text_null", parent, [](CallRecord& r) { of<Parent>(r).text = text(nullptr); }, true,
     false},
    {"tick_timer", tick, [](CallRecord& r) { of<Tick>(r).timer = 2; }, true, false},
    {"hand_back_ref", [] { return handBack(); },
     [](CallRecord& r) { of<HandBack>(r).ref = Ref::Stray; }, true, false},
    {"hand_back_id", [] { return handBack(); }, [](CallRecord& r) { of<HandBack>(r).id = 5; }, true,
     false},
    {"other_type", [] { return otherType(); }, [](CallRecord& r) { of<OtherType>(r).type = 7; },
     true, false},
    {"other_null", [] { return otherType(); }, [](CallRecord& r) { of<OtherType>(r).null = true; },
     true, false},
    {"other_result_to_the_host", [] { return otherType(); },
     [](CallRecord& r) { of<OtherType>(r).result = Result::Null; }, true, false},
    {"destroy_flags_given", destroy, [](CallRecord& r) { of<Destroy>(r).hasFlags = false; }, true,
     false},
    {"destroy_flags", destroy, [](CallRecord& r) { of<Destroy>(r).flags = 0; }, true, false},
    {"return_result", returned, [](CallRecord& r) { of<Return>(r).result = Result::Null; }, true,
     false},
    {"return_text", returned, [](CallRecord& r) { of<Return>(r).text = text("myParam=abd"); }, true,
     false},
    {"return_id", returned, [](CallRecord& r) { of<Return>(r).id = 7; }, true, false},
    {"command_text", command, [](CallRecord& r) { of<Command>(r).text = text("SD 'CTA'"); }, true,
     false},
    {"command_text_null", command, [](CallRecord& r) { of<Command>(r).text = text(nullptr); }, true,
     false},
    {"command_result", command, [](CallRecord& r) { of<Command>(r).result = Result::Null; }, true,
     false},
    {"command_reply", command, [](CallRecord& r) { of<Command>(r).reply = text("7 1"); }, true,
     false},
    {"command_reply_id", command, [](CallRecord& r) { of<Command>(r).id = 5; }, true, false},
    // What does not count.
    {"header", command,
     [](CallRecord& r) {
         // These four are changed together: the row expects equality, so any one of them that
         // counted would fail it.
         r.seq = 8;
         r.micros = 2000;
         r.depth = 1;
         r.lineNumber = 30;
     },
     true, true},
    {"what_a_hand_back_returned", [] { return handBack(); },
     [](CallRecord& r) { of<HandBack>(r).what = "another"; }, true, true},
    {"hand_back_id_unasked", [] { return handBack(); },
     [](CallRecord& r) { of<HandBack>(r).id = 5; }, false, true},
    {"return_id_unasked", returned, [](CallRecord& r) { of<Return>(r).id = 7; }, false, true},
    {"command_reply_id_unasked", command, [](CallRecord& r) { of<Command>(r).id = 5; }, false,
     true},
    {"other_result_to_the_script", [] { return otherType(Direction::HostToScript); },
     [](CallRecord& r) { of<OtherType>(r).result = Result::Null; }, true, true},
    {"subs_past_their_count", press,
     [](CallRecord& r) { of<Press>(r).command.sub.push_back(text("c")); }, true, true},
};
// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, SameCall, testing::ValuesIn(changes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
