// The capture's text: what each call looks like, that every line reads back as the same call,
// and that the reader refuses what is not a capture with the file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_format.h"
#include "capture_reader.h"

namespace {

using namespace capture;

// The bytes come as a bare pointer with no length, so a text built here ends at its first NUL.
Text text(const char* bytes) {
    Text t;
    t.set(bytes);
    return t;
}

// A null text is not an empty one: the first is written as the bare word null, the second as a
// pair of quotes.
Text nullText() {
    Text t;
    t.setNull();
    return t;
}

// Depth and time stay at their defaults. The default depth writes h>s without an indent, and
// LineFormat sets the time itself.
CallRecord fromHost(Payload payload) {
    CallRecord r;
    r.direction = Direction::HostToScript;
    r.payload = std::move(payload);
    return r;
}

// Depth 1 stands for a call made inside a call of the host, and it is what puts two extra blanks
// before s>h in the written line.
CallRecord fromScript(Payload payload) {
    CallRecord r;
    r.direction = Direction::ScriptToHost;
    r.depth = 1;
    r.payload = std::move(payload);
    return r;
}

// With a null reply the id is dropped and the result keeps its default, which is written as "=>
// null". A text reply needs an id, since the reader refuses one without "#N".
CallRecord command(const char* sent, const char* reply, std::int64_t id) {
    Command c;
    c.text = sent != nullptr ? text(sent) : nullText();
    if (reply != nullptr) {
        c.result = Result::Text;
        c.reply = text(reply);
        c.id = id;
    }
    return fromScript(c);
}

// Panel, head and value may be passed as null to get a null text. The control and the subs go
// straight to text(), which has no such branch.
CallRecord press(const char* panel, const char* control, const char* head,
                 std::vector<const char*> subs, const char* value, bool hasValue) {
    Press p;
    p.panel = panel != nullptr ? text(panel) : nullText();
    p.control = text(control);
    p.command.head = head != nullptr ? text(head) : nullText();
    for (const char* s : subs) {
        p.command.sub.push_back(text(s));
    }
    // The count follows the list here, so a case that wants the two to disagree has to overwrite
    // subCount after this call.
    p.command.subCount = static_cast<std::int64_t>(subs.size());
    // The flag and the value are set apart from each other, so a case can hold a value that the
    // flag says is not there. Such a press is written with unset-value instead of value.
    p.command.hasValue = hasValue;
    p.command.value = value != nullptr ? text(value) : nullText();
    return fromHost(p);
}

struct LineCase {
    const char* name;
    CallRecord line;
    const char* written; // after the time column
};

// Each name becomes part of a test's name, so it has to be unique and made of letters, digits and
// underscores only. A new case whose line depends on an earlier one, such as a return or a
// hand-back, also needs its lines from contextFor.
std::vector<LineCase> lineCases() {
    std::vector<LineCase> cases;
    cases.push_back(
        {"load", fromHost(Load{text("C:/panels"), true}), "h>s load \"C:/panels\" host"});
    cases.push_back(
        {"load_without_host", fromHost(Load{nullText(), false}), "h>s load null no-host"});
    cases.push_back(
        {"export_returned", fromHost(Return{Result::Object, {}, 0}), "h>s return object"});

    cases.push_back({"revertive", fromHost(Revertive{false, 12, -312, text("it's \"42\"\\")}),
                     "h>s revertive 12 -312 \"it's \\\"42\\\"\\\\\""});
    // A null record is written as one word, and the numbers and the text beside the flag leave no
    // trace in the line.
    cases.push_back(
        {"revertive_null_record", fromHost(Revertive{true, 0, 0, {}}), "h>s revertive null"});

    cases.push_back({"press_of_a_list", press("3", "MtxDest", "select", {}, "012 - MON 12", true),
                     "h>s press \"3\" \"MtxDest\" head \"select\" value \"012 - MON 12\""});
    // An empty value with the flag off is the plain case and is not written at all, so the reader
    // has to restore exactly that state when nothing follows the head.
    cases.push_back({"press_plain", press("2", "Out_5", "", {}, "", false),
                     "h>s press \"2\" \"Out_5\" head \"\""});
    // Each sub gets a word of its own, even an empty one, so the count comes back from the line
    // without being written. The dot and the equals sign in the value are plain text here and
    // split nothing.
    cases.push_back({"press_with_subs", press("1", "x", "a", {"b", ""}, "c.d=e", true),
                     "h>s press \"1\" \"x\" head \"a\" sub \"b\" sub \"\" value \"c.d=e\""});
    // The value "v" is there although the flag is off. Writing it as value would turn the flag on
    // when the line is read back, so a separate word keeps both facts.
    cases.push_back({"press_value_without_equals", press(nullptr, "x", nullptr, {}, "v", false),
                     "h>s press null \"x\" head null unset-value \"v\""});
    // A null value differs from the empty one above, which is left out, so it has to be spelled
    // out to survive the round trip.
    cases.push_back({"press_null_value", press("1", "x", "a", {}, nullptr, false),
                     "h>s press \"1\" \"x\" head \"a\" unset-value null"});
    // The count of 40 lies outside 0 to 32, so the number itself is written in place of a list of
    // subs. A count within that range is refused in this form, as subs_count_in_range shows.
    CallRecord oddCount = press("1", "x", "a", {}, "", false);
    oddCount.as<Press>()->command.subCount = 40;
    cases.push_back(
        {"press_sub_count_out_of_range", oddCount, "h>s press \"1\" \"x\" head \"a\" subs 40"});
    // The head "a" does not appear in the written line and so cannot be read back. The round trip
    // holds only if sameCall pays no heed to it once the command record is null.
    CallRecord noCommand = press("1", "x", "a", {}, "", false);
    noCommand.as<Press>()->command.null = true;
    cases.push_back(
        {"press_without_command_record", noCommand, "h>s press \"1\" \"x\" command null"});
    // Here the whole press is null, so panel and control are missing too, unlike the case above,
    // where only the command inside the press is null.
    Press nullPress;
    nullPress.null = true;
    cases.push_back({"press_null_record", fromHost(nullPress), "h>s press null"});

    cases.push_back(
        {"parent", fromHost(Parent{text("return=myParam")}), "h>s parent \"return=myParam\""});
    // The id 7 is written because the result is a text that the host can hand back later. A return
    // of an object, a pointer or null carries no id.
    cases.push_back({"parent_reply", fromHost(Return{Result::Text, text("myParam=abc"), 7}),
                     "h>s return \"myParam=abc\" #7"});
    cases.push_back({"host_hands_back", fromHost(HandBack{Ref::Id, 7, {}}), "h>s hand-back #7"});
    // A stray hand-back names no reply, so its id of 0 is not written and the line needs no
    // earlier call to refer to.
    cases.push_back(
        {"host_hands_back_a_stray", fromHost(HandBack{Ref::Stray, 0, {}}), "h>s hand-back stray"});

    cases.push_back({"tick", fromHost(Tick{-5}), "h>s tick -5"});
    // Types 6 and 7 have words of their own, while the odd type codes further down are written as
    // "call" with the number. In both forms the data shows only as data or null, not by its
    // content.
    cases.push_back({"type6", fromHost(OtherType{6, false, Result::Null}), "h>s type6 data"});
    cases.push_back({"type7_null", fromHost(OtherType{7, true, Result::Null}), "h>s type7 null"});
    // The lowest int is spelled as a difference because 2147483648 alone does not fit an int. The
    // case shows that the type code keeps its sign and its full range.
    cases.push_back({"odd_type_code", fromHost(OtherType{-2147483647 - 1, false, Result::Null}),
                     "h>s call -2147483648 data"});
    cases.push_back({"a_pointer_where_none_belongs", fromHost(Return{Result::Pointer, {}, 0}),
                     "h>s return pointer"});

    // A call of the script holds its result on its own line after the arrow, whereas the result of
    // a host's call stands on a separate return line.
    cases.push_back({"command", command("SD 'CTA SDI Router'", "7 0", 3),
                     "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #3"});
    cases.push_back({"command_null_reply", command("IW 12 '5' 301 1", nullptr, 0),
                     "  s>h command \"IW 12 '5' 301 1\" => null"});
    cases.push_back(
        {"command_null_text", command(nullptr, nullptr, 0), "  s>h command null => null"});
    // Both directions use the same hand-back words. The direction decides which side must have
    // given the reply, and contextFor supplies a command whose reply is #3.
    cases.push_back(
        {"script_hands_back", fromScript(HandBack{Ref::Id, 3, {}}), "  s>h hand-back #3"});
    cases.push_back(
        {"script_hands_back_null", fromScript(HandBack{Ref::Null, 0, {}}), "  s>h hand-back null"});
    // The script's side can carry a type code with no word of its own and a pointer as its result,
    // and both fit the one line.
    cases.push_back({"script_calls_an_odd_type", fromScript(OtherType{9, true, Result::Pointer}),
                     "  s>h call 9 null => pointer"});

    // The flags are written only when the record says they were given, so the bare word destroy
    // and "destroy 1" read back as different calls.
    cases.push_back({"destroy", fromHost(Destroy{}), "h>s destroy"});
    cases.push_back({"destroy_with_flags", fromHost(Destroy{true, 1}), "h>s destroy 1"});
    return cases;
}

// The lines a call's line needs before it in a capture, after the load.
std::string contextFor(const CallRecord& l) {
    // A text return needs a parent command to answer, and a pointer return is refused for a
    // parent, so a tick goes before it. An object answers the load, which the test has already put
    // in front, so that case needs nothing more.
    if (const auto* r = l.as<Return>()) {
        return r->result == Result::Text      ? "0.000 h>s parent \"x\"\n"
               : r->result == Result::Pointer ? "0.000 h>s tick 1\n"
                                              : "";
    }
    const auto* h = l.as<HandBack>();
    // Only a hand-back that names an id needs a giver, and the giver is the other side: the host
    // hands back what the script returned, the script what a command replied. The ids 7 and 3
    // repeat those in lineCases, so a change there has to be made here too.
    if (h != nullptr && h->ref == Ref::Id) {
        return l.direction == Direction::HostToScript
                   ? "0.000 h>s parent \"x\"\n0.000 h>s return \"r\" #7\n"
                   : "0.000   s>h command \"SD 'x'\" => \"1 0\" #3\n";
    }
    return "";
}

class LineFormat : public testing::TestWithParam<LineCase> {};

TEST_P(LineFormat, IsWrittenAsDocumentedAndReadsBackAsTheSameCall) {
    const LineCase& c = GetParam();
    CallRecord l = c.line;
    // 1500250 microseconds become 1500.250 milliseconds. The number is padded on the left to ten
    // characters and followed by one blank, which gives the two blanks in front of it below.
    l.micros = 1500250;
    std::string written;
    appendLine(written, l);
    EXPECT_EQ(written, std::string("  1500.250 ") + c.written + "\n");

    // The reader also checks how calls fit together: each line comes after what it needs.
    const std::string file = std::string(headerLine) + "\n" +
                             (l.call() == Call::Load ? "" : "0.000 h>s load \"\" host\n") +
                             contextFor(l) + written;
    std::string error;
    auto read = parseCapture(file, "case.capture", error);
    ASSERT_TRUE(read) << error;
    // The case was appended last, so its call is the last one read, however many lines of context
    // came before it.
    const CallRecord& back = read->lines.back();
    EXPECT_TRUE(sameCall(back, l));
    EXPECT_EQ(back.micros, l.micros);
    EXPECT_EQ(back.depth, l.depth);
}

// The generator puts the case's name in the test's name, so a failure tells which call broke
// without counting indexes.
INSTANTIATE_TEST_SUITE_P(EveryCall, LineFormat, testing::ValuesIn(lineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureText, EveryByteRoundTrips) {
    std::string bytes;
    // The loop starts at 1 because text() would end at a NUL, and the reader refuses an escaped
    // NUL anyway, as the nul_byte case shows. That leaves 255 byte values.
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    const CallRecord parent = fromHost(Parent{text(bytes.c_str())});
    std::string file = std::string(headerLine) + "\n     0.000 h>s load \"\" host\n";
    appendLine(file, parent);
    // The header and the load line are checked along with the parent line. The line end is the one
    // byte outside 0x20 to 0x7e that may stand raw, so the text's own byte 0x0a must have been
    // escaped for the reader to get one line.
    for (char c : file) {
        // Where char is signed, bytes from 0x80 up are negative, and the range check would compare
        // the wrong numbers without this cast.
        const auto u = static_cast<unsigned char>(c);
        ASSERT_TRUE(u == '\n' || (u >= 0x20 && u <= 0x7e)) << "a raw byte " << int(u);
    }
    std::string error;
    auto read = parseCapture(file, "bytes.capture", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->lines.back().as<Parent>()->text.bytes, bytes);
}

struct Refusal {
    const char* name;
    std::string body;  // after the header and a load line (unless it begins with '!')
    const char* error; // expected, after "bad.capture:"
};

const Refusal refusals[] = {
    {"empty_file", "!", "1: not a capture: the file is empty"},
    {"wrong_header", "!hello\n", "1: not a capture"},
    {"other_version", "!zarn-capture 2\n", "1: this reader knows \"zarn-capture 1\" only"},
    {"no_load_first", "!zarn-capture 1\n 0.000 h>s tick 1\n", "2: the first call must be the load"},
    {"bad_time", "1,5 h>s tick 1\n", "3: expected the time in milliseconds"},
    {"too_many_decimals", "1.2345 h>s tick 1\n", "3: expected the time in milliseconds"},
    {"bad_direction", "1.000 h<s tick 1\n", "3: expected a direction (h>s or s>h)"},
    {"unknown_call", "1.000 h>s wave 1\n", "3: unknown call \"wave\""},
    {"wrong_direction", "1.000 h>s command \"AS\" => null\n",
     "3: \"command\" cannot go from host to script"},
    {"unclosed_text", "1.000 h>s parent \"abc\n", "3: the parent command has no closing"},
    {"unknown_escape", "1.000 h>s parent \"a\\nb\"\n", "3: an unknown escape in the parent"},
    {"short_hex_escape", "1.000 h>s parent \"a\\x4\"\n", "3: an unknown escape in the parent"},
    {"raw_byte", "1.000 h>s parent \"a\tb\"\n", "3: a byte outside printable ASCII"},
    {"nul_byte", "1.000 h>s parent \"a\\x00b\"\n", "3: a NUL byte in the parent command"},
    {"unquoted_text", "1.000 h>s parent abc\n", "3: expected the parent command in double quotes"},
    {"text_glued_to_next", "1.000 h>s revertive 1 2 \"a\"\"b\"\n", "3: a blank must follow"},
    {"extra_field", "1.000 h>s tick 1 2\n", "3: more than a tick line holds"},
    {"device_out_of_range", "1.000 h>s revertive 2147483648 1 \"\"\n",
     "3: a device number \"2147483648\" is out of range"},
    {"null_slot_text", "1.000 h>s revertive 1 2 null\n", "3: a revertive's slot text cannot be"},
    {"reply_without_id", "1.000   s>h command \"SD 'x'\" => \"1 0\"\n",
     "3: expected a reply id (#N)"},
    {"no_arrow", "1.000   s>h command \"AS\" null\n", "3: expected =>"},
    {"id_given_twice",
     "1.000   s>h command \"SD 'x'\" => \"1 0\" #1\n1.000   s>h command \"SD 'y'\" => \"2 0\" #1\n",
     "4: reply id #1 is given on line 3 already"},
    {"hand_back_of_nothing", "1.000   s>h hand-back #4\n", "3: hand-back of #4, which no earlier"},
    {"hand_back_twice",
     "1.000   s>h command \"SD 'x'\" => \"1 0\" #1\n1.000   s>h hand-back #1\n1.000   s>h "
     "hand-back #1\n",
     "5: hand-back of #1, handed back on line 4 already"},
    {"hand_back_to_the_wrong_side",
     "1.000   s>h command \"SD 'x'\" => \"1 0\" #1\n1.000 h>s hand-back #1\n",
     "4: hand-back of #1 (line 3) to the side that did not give it"},
    {"second_load", "1.000 h>s load \"\" host\n", "3: a second load"},
    {"directory_longer_than_any_path",
     "!zarn-capture 1\n0.000 h>s load \"" + std::string(32768, 'd') + "\" host\n",
     "2: a panel directory of 32768 bytes, longer than any path a host can give (32767)"},
    {"parent_returns_an_object", "1.000 h>s parent \"x\"\n1.000 h>s return object\n",
     "4: the parent cannot return that"},
    {"two_returns", "1.000 h>s tick 1\n1.000 h>s return pointer\n1.000 h>s return pointer\n",
     "5: a second return for the tick"},
    {"host_after_destruction", "1.000 h>s destroy\n1.000 h>s tick 1\n",
     "4: a call from the host after the destruction"},
    {"calls_after_a_failed_load",
     "!zarn-capture 1\n0.000 h>s load \"\" host\n0.000 h>s return null\n1.000 h>s tick 1\n",
     "4: a call after the export returned no object"},
    {"subs_count_in_range", "1.000 h>s press \"1\" \"x\" head \"a\" subs 3\n",
     "3: \"subs N\" stands only for a count outside 0 to 32"},
    {"flags_out_of_range", "1.000 h>s destroy -1\n", "3: the flags \"-1\" is out of range"},
    // What no host does: a return before the calls made during the call, calls of the script
    // outside any call of the host, ids out of order, a reply of a call that has returned.
    {"load_returns_before_its_commands",
     "0.000 h>s return object\n0.000   s>h command \"PI '1' 'M.zarn_ui'\" => \"OK\" #1\n",
     "4: a call of the script outside any call of the host: the load returned on line 3, and a "
     "call's return follows the calls made during it"},
    {"parent_returns_before_its_command",
     "1.000 h>s parent \"x\"\n1.000 h>s return null\n1.000   s>h command \"AS\" => null\n",
     "5: a call of the script outside any call of the host: the parent returned on line 4"},
    {"ids_out_of_order",
     "1.000   s>h command \"SD 'x'\" => \"1 0\" #5\n1.000   s>h command \"SD 'y'\" => \"2 0\" #3\n",
     "4: reply id #3 after #5: ids count up from 1 over the capture"},
    {"hand_back_after_its_call_returned",
     "1.000   s>h command \"SD 'x'\" => \"1 0\" #1\n1.000 h>s tick 1\n1.000   s>h hand-back #1\n",
     "5: hand-back of #1, which is no reply still out"},
    {"parent_reply_handed_back_twice",
     "1.000 h>s parent \"x\"\n1.000 h>s return \"r\" #1\n1.000 h>s hand-back #1\n"
     "1.000 h>s hand-back #1\n",
     "6: hand-back of #1, handed back on line 5 already"},
    {"script_calls_outside_any_call_of_the_host",
     "0.000 h>s return object\n0.000 s>h command \"TP 'text=1' '2' 'Src_1'\" => null\n",
     "4: a call of the script outside any call of the host (the script's calls stand indented "
     "under the host's call they were made in)"},
    {"header_only", "!zarn-capture 1\n# a comment, and no call\n\n",
     " the capture holds no call (a capture begins with the load)"},
};

class CaptureRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(CaptureRefusal, NamesTheFileAndLine) {
    const Refusal& r = GetParam();
    const std::string body = r.body;
    // The '!' is only a mark for this test and is cut off before parsing. Without it a body could
    // not replace the header or the load, which most of the cases take as given.
    const std::string file = body[0] == '!'
                                 ? body.substr(1)
                                 : std::string(headerLine) + "\n0.000 h>s load \"\" host\n" + body;
    std::string error;
    EXPECT_FALSE(parseCapture(file, "bad.capture", error));
    // A match at position 0 means the error begins with the expected text, so a case may stop
    // early, as "3: a blank must follow" does. The line number is part of that beginning and is
    // checked in every case.
    EXPECT_EQ(error.rfind(std::string("bad.capture:") + r.error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Malformed, CaptureRefusal, testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureReader, ReadsCommentsBlankLinesAndLineEndsOfEitherKind) {
    const std::string file = std::string(headerLine) +
                             "\r\n# written by hand\r\n\r\n  0.5 h>s load \"d\" host\r\n"
                             "  1   s>h command \"AS\" => null\n";
    std::string error;
    auto read = parseCapture(file, "ok.capture", error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->lines.size(), 2u);
    EXPECT_EQ(read->lines[0].lineNumber, 4);
    EXPECT_EQ(read->lines[0].micros, 500);
    EXPECT_EQ(read->lines[1].lineNumber, 5);
    EXPECT_EQ(read->lines[1].micros, 1000);
}

// Every byte of a capture that a message quotes is escaped, wherever on the line it stands, and
// so is the file's name.
struct Hostile {
    const char* name;
    std::string line;     // after the header and the load
    std::string fileName; // the capture's
    const char* shown;    // in the message
};

class HostileBytes : public testing::TestWithParam<Hostile> {};

// One half of the test shows that no raw byte reaches the message, the other that the byte is
// shown in escaped form. A message that merely dropped the bytes would pass the first and fail the
// second.
TEST_P(HostileBytes, ReachNoMessageRaw) {
    const Hostile& c = GetParam();
    std::string error;
    EXPECT_FALSE(parseCapture(std::string(headerLine) + "\n0.000 h>s load \"\" host\n" + c.line,
                              c.fileName, error));
    for (const char ch : error) {
        const auto u = static_cast<unsigned char>(ch);
        // Unlike the check on a whole capture above, this one allows no line end either, so a
        // message has to stay on one line.
        ASSERT_TRUE(u >= 0x20 && u < 0x7f) << "a raw byte " << int(u) << " in: " << error;
    }
    EXPECT_NE(error.find(c.shown), std::string::npos) << error;
}

// The cases put control bytes in the time, the direction, the call's word, an unquoted text, a
// number and the file's name. The literal with \x9b is split in two because a hex escape takes in
// as many hex digits as follow, and the 31 after it would become part of the escape.
const Hostile hostiles[] = {
    {"in_the_time", "1\x1b[2J h>s tick 1\n", "bad.capture", "found \"1\\x1b[2J\""},
    {"in_the_direction", "1.000 h>\x07s tick 1\n", "bad.capture", "found \"h>\\x07s\""},
    {"in_the_call", "1.000 h>s \x1b]0;owned\x07 1\n", "bad.capture",
     "unknown call \"\\x1b]0;owned\\x07\""},
    {"in_an_unquoted_text",
     "1.000 h>s parent \x9b"
     "31m\n",
     "bad.capture", "found \"\\x9b31m\""},
    {"in_a_number", "1.000 h>s tick 1\x1b\n", "bad.capture", "found \"1\\x1b\""},
    {"in_the_file_name", "1.000 h>s wave\n", "bad\x1b[31m.capture", "bad\\x1b[31m.capture:3:"},
};
INSTANTIATE_TEST_SUITE_P(Messages, HostileBytes, testing::ValuesIn(hostiles),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
