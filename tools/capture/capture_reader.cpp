/*
 * Turns the text of a capture back into call records and refuses a capture at the first line that
 * breaks the grammar or the order of calls. Lines cuts the input into rows, CaptureReader::next()
 * runs each row through Fields and readCall() to fill a record, and Structure::accept() then
 * checks that record against the calls before it. A source must be opened with open() or
 * openText() before next() yields anything, and after an error or the end next() returns false
 * until another source is opened. The state that spans lines is the line number, the header flag,
 * the call count and what Structure remembers of replies. parseCapture() and readCapture() drive
 * the same loop and collect the records into one Capture.
 */
#include "capture_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>

#include "capture_format.h"

namespace capture {
namespace {

// The longest path Windows takes (its long-path form); no host gives a longer panel directory,
// and a panel builds every layout's path from it.
constexpr std::size_t longestPath = 32767;

// A piece of a line as a message quotes it: in double quotes, escaped as a capture's texts are,
// cut past 40 bytes.
std::string shown(std::string_view w) {
    // The cut counts raw bytes, before escaping: 40 bytes that each become \xHH give 160
    // characters between the quotes. The dots stand after the closing quote, so they cannot be
    // taken for part of the text.
    std::string out;
    Text t;
    t.bytes.assign(w.substr(0, 40));
    appendText(out, t);
    return w.size() > 40 ? out + "..." : out;
}

// The fields of one line, read left to right. Each reader returns false and sets why when the
// next field is not what the grammar wants there.
class Fields {
public:
    // Holds a view, not a copy: the text must stay alive and unmoved while the fields are read.
    explicit Fields(std::string_view text) : text_(text) {}

    // Blanks at the end of a line count as nothing, so a line with trailing blanks still passes.
    bool atEnd() {
        skipBlanks();
        return pos_ == text_.size();
    }

    // A run of characters up to the next blank; never a quoted text.
    bool word(std::string_view& out, const char* what) {
        skipBlanks();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ' ') {
            ++pos_;
        }
        // Empty only when the line has run out, since the blanks before the word are skipped
        // already.
        out = text_.substr(start, pos_ - start);
        if (out.empty()) {
            return fail(std::string("expected ") + what + ", found the end of the line");
        }
        return true;
    }

    // On another word the position goes back to where it was, before the blanks, and why names
    // both the expected and the found word.
    bool keyword(const char* expected) {
        std::string_view w;
        const std::size_t start = pos_;
        if (!word(w, expected)) {
            return false;
        }
        if (w != expected) {
            pos_ = start;
            return fail(std::string("expected ") + expected + ", found " + shown(w));
        }
        return true;
    }

    // The next word if it is one of the alternatives; leaves the position alone otherwise.
    bool peekWord(std::string_view expected) {
        // The match must end at a blank or at the end of the line, so "sub" does not match the
        // start of "subs". Blanks before the word are passed over even when it does not match.
        skipBlanks();
        const std::string_view rest = text_.substr(pos_);
        if (rest.substr(0, expected.size()) == expected &&
            (rest.size() == expected.size() || rest[expected.size()] == ' ')) {
            pos_ += expected.size();
            return true;
        }
        return false;
    }

    // Both bounds are allowed values. On failure out keeps what it had.
    bool number(std::int64_t& out, std::int64_t lo, std::int64_t hi, const char* what) {
        std::string_view w;
        if (!word(w, what)) {
            return false;
        }
        // Digits with an optional '-': from_chars would take neither a '+' nor a blank.
        const std::string_view digits = !w.empty() && w[0] == '-' ? w.substr(1) : w;
        // 19 digits are the most a 64-bit value has. A longer run is refused as no number at all;
        // one of 19 digits that is still too large, such as 9999999999999999999, reaches
        // from_chars and is reported as out of range.
        if (digits.empty() || digits.size() > 19 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return fail(std::string("expected ") + what + ", found " + shown(w));
        }
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
        if (ec != std::errc() || end != w.data() + w.size() || value < lo || value > hi) {
            return fail(std::string(what) + " " + shown(w) + " is out of range");
        }
        out = value;
        return true;
    }

    // "#N", a reply's id.
    bool id(std::int64_t& out) {
        // Ids begin at 1, which leaves 0 free to mean that a record has no id.
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '#') {
            return fail("expected a reply id (#N)");
        }
        ++pos_;
        // number() skips leading blanks, so without this test "# 5" would pass for "#5".
        if (pos_ < text_.size() && text_[pos_] == ' ') {
            return fail("expected a reply id (#N)");
        }
        return number(out, 1, std::numeric_limits<std::int64_t>::max(), "a reply id");
    }

    // A text in double quotes, or null.
    bool text(Text& out, const char* what) {
        skipBlanks();
        // Only the bare word is a null pointer. A quoted "null" begins with a double quote, does
        // not match here, and is read as a text of four characters.
        if (peekWord("null")) {
            out.setNull();
            return true;
        }
        if (pos_ >= text_.size() || text_[pos_] != '"') {
            std::string_view w;
            if (!word(w, what)) {
                return false;
            }
            return fail(std::string("expected ") + what + " in double quotes or null, found " +
                        shown(w));
        }
        out.null = false;
        out.bytes.clear();
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                // Refuses "a"b, where the next field would otherwise begin right behind the
                // closing quote.
                if (pos_ < text_.size() && text_[pos_] != ' ') {
                    return fail(std::string("a blank must follow ") + what);
                }
                return true;
            }
            if (c != '\\') {
                if (!printableAscii(static_cast<unsigned char>(c))) {
                    return fail(std::string("a byte outside printable ASCII in ") + what +
                                " (it must be written as \\xHH)");
                }
                out.bytes += c;
                continue;
            }
            // A backslash as the last character has nothing to escape; leaving the loop reports
            // the missing closing quote.
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            if (e == '"' || e == '\\') {
                // The length is tested before the digits are looked at, so a line cut after "\x4"
                // is an unknown escape and not a read past the end. Digits count in either case:
                // \x4a and \x4A both give 4 * 16 + 10 = 74.
                out.bytes += e;
            } else if (e == 'x' && pos_ + 2 <= text_.size() && hexDigit(text_[pos_]) >= 0 &&
                       hexDigit(text_[pos_ + 1]) >= 0) {
                const int byte = hexDigit(text_[pos_]) * 16 + hexDigit(text_[pos_ + 1]);
                if (byte == 0) {
                    // Texts cross the channel NUL-terminated: none can hold one.
                    return fail(std::string("a NUL byte in ") + what +
                                ", which no text on the channel can hold");
                }
                out.bytes += static_cast<char>(byte);
                pos_ += 2;
            } else {
                return fail(std::string("an unknown escape in ") + what +
                            " (only \\\", \\\\ and \\xHH)");
            }
        }
        return fail(std::string(what) + " has no closing double quote");
    }

    // Returns false so that a reader can report and leave in one expression. A later reason
    // replaces an earlier one.
    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }
    const std::string& why() const { return why_; }

    // Blanks before the direction: one after the time, then two per level of depth; none
    // deeper than the writer indents.
    bool indentBeforeNext(int& depth) {
        // Counts the blanks without moving, so it must run after the time and before word() skips
        // them. One blank is depth 0, three are depth 1, and 33 are (33 - 1) / 2 = 16, the deepest
        // allowed; 35 give 17 and are refused. An even count rounds down, so two blanks are depth
        // 0 as well.
        std::size_t n = 0;
        while (pos_ + n < text_.size() && text_[pos_ + n] == ' ') {
            ++n;
        }
        const std::size_t levels = n > 0 ? (n - 1) / 2 : 0;
        if (levels > static_cast<std::size_t>(deepestIndent)) {
            return fail("a call indented " + std::to_string(levels) + " levels deep; a capture " +
                        "indents at most " + std::to_string(deepestIndent) + " levels");
        }
        depth = static_cast<int>(levels);
        return true;
    }

private:
    // Gives -1 for a character that is no hex digit, which callers test for before they use the
    // value.
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string why_;
};

// Milliseconds with up to three decimals.
bool readTime(Fields& f, std::int64_t& micros) {
    // No sign is accepted, so a time is never negative.
    std::string_view w;
    if (!f.word(w, "the time in milliseconds")) {
        return false;
    }
    const std::size_t dot = w.find('.');
    const std::string_view whole = w.substr(0, dot);
    const std::string_view part = dot == std::string_view::npos ? "" : w.substr(dot + 1);
    // True for an empty piece too, which is why the condition below tests for emptiness
    // separately.
    auto digits = [](std::string_view s) {
        for (char c : s) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    };
    // Twelve digits of milliseconds times 1000 stay far inside 64 bits, so the sum below cannot
    // overflow. "12" and "12.345" pass; "12.", ".5" and "12.3456" do not.
    if (whole.empty() || whole.size() > 12 || !digits(whole) ||
        (dot != std::string_view::npos && (part.empty() || part.size() > 3 || !digits(part)))) {
        return f.fail("expected the time in milliseconds (as 12.345), found " + shown(w));
    }
    std::int64_t ms = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), ms);
    // The decimals as thousandths: "5" is 500.
    char thousandths[3] = {'0', '0', '0'};
    // Copies at most three characters and leaves the zeros behind them: "5" becomes "500" and "05"
    // becomes "050". So 12.5 gives 12 * 1000 + 500 = 12500 microseconds.
    part.copy(thousandths, 3);
    std::int64_t fraction = 0;
    std::from_chars(thousandths, thousandths + 3, fraction);
    micros = ms * 1000 + fraction;
    return true;
}

// The line tells only whether the data pointer was null; what it pointed to is not part of the
// capture.
bool readData(Fields& f, bool& null) {
    if (f.peekWord("null")) {
        null = true;
        return true;
    }
    null = false;
    return f.keyword("data");
}

bool readPress(Fields& f, Press& press) {
    // "press null" is a null record; a null panel id has more after it.
    if (f.peekWord("null")) {
        // What follows decides which null was read: nothing more means the whole record, anything
        // else means the panel id alone.
        if (f.atEnd()) {
            press.null = true;
            return true;
        }
        press.panel.setNull();
    } else if (!f.text(press.panel, "the panel id")) {
        return false;
    }
    if (!f.text(press.control, "the control id")) {
        return false;
    }
    PressCommand& c = press.command;
    // A null command pointer has no head, sub-fields or value, so the line must end after it.
    if (f.peekWord("command")) {
        c.null = true;
        return f.keyword("null");
    }
    if (!f.keyword("head") || !f.text(c.head, "the head")) {
        return false;
    }
    // A count outside 0 to 32 is kept as a number without texts: "subs 40" sets subCount to 40 and
    // leaves sub empty.
    if (f.peekWord("subs")) {
        if (!f.number(c.subCount, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), "a sub-field count")) {
            return false;
        }
        // Refusing an in-range count here keeps subCount equal to the number of texts in sub
        // whenever it is 0 to 32. A press without sub-fields simply has no "sub" field, not "subs
        // 0".
        if (c.subCount >= 0 && c.subCount <= PressCommand::maxSubs) {
            return f.fail("\"subs N\" stands only for a count outside 0 to 32; list the "
                          "sub-fields instead");
        }
    } else {
        while (f.peekWord("sub")) {
            // Tested before the text is added, so the 33rd "sub" is refused and sub never grows
            // past the limit.
            if (c.subCount == PressCommand::maxSubs) {
                return f.fail("more than 32 sub-fields");
            }
            c.sub.emplace_back();
            if (!f.text(c.sub.back(), "a sub-field")) {
                return false;
            }
            ++c.subCount;
        }
    }
    // A line that says nothing of the value means the empty text, not a null one.
    c.value.set("");
    if (f.peekWord("value")) {
        c.hasValue = true;
        return f.text(c.value, "the value");
    }
    // The value's text was there although the record did not mark it as set: the text is kept and
    // hasValue stays false.
    if (f.peekWord("unset-value")) {
        return f.text(c.value, "the value");
    }
    return true;
}

// A null reply stands alone, while a text must be followed by its id, as in "ok" #3, because a
// later hand-back names the reply by that id.
bool readResultText(Fields& f, Result& result, Text& text, std::int64_t& id) {
    if (f.peekWord("null")) {
        result = Result::Null;
        return true;
    }
    result = Result::Text;
    return f.text(text, "the reply") && !text.null && f.id(id);
}

// The fields after the call's name, one reader per kind of call.
struct CallReader {
    Fields& f;
    // Matters to the OtherType reader alone, which expects a result only on calls of the script.
    Direction direction;

    bool operator()(Load& l) const {
        if (!f.text(l.directory, "the panel directory")) {
            return false;
        }
        // One of the two words must be there: a load line that leaves the host out is refused
        // rather than taken as either.
        if (f.peekWord("no-host")) {
            l.hostGiven = false;
            return true;
        }
        return f.keyword("host");
    }
    bool operator()(Revertive& r) const {
        if (f.peekWord("null")) {
            r.null = true;
            return true;
        }
        // Read as 64-bit numbers and held to the 32-bit range, so the casts below lose nothing.
        std::int64_t device = 0, slot = 0;
        const auto lo = std::numeric_limits<std::int32_t>::min();
        const auto hi = std::numeric_limits<std::int32_t>::max();
        if (!f.number(device, lo, hi, "a device number") ||
            !f.number(slot, lo, hi, "a slot number")) {
            return false;
        }
        r.device = static_cast<std::int32_t>(device);
        r.slot = static_cast<std::int32_t>(slot);
        return f.text(r.text, "the slot text") &&
               (!r.text.null || f.fail("a revertive's slot text cannot be null"));
    }
    bool operator()(Press& p) const { return readPress(f, p); }
    bool operator()(Parent& p) const { return f.text(p.text, "the parent command"); }
    bool operator()(Tick& t) const {
        return f.number(t.timer, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max(), "a timer id");
    }
    // The id is checked for its form only; whether that reply is still out is for Structure to
    // decide.
    bool operator()(HandBack& h) const {
        if (f.peekWord("null")) {
            h.ref = Ref::Null;
        } else if (f.peekWord("stray")) {
            h.ref = Ref::Stray;
        } else {
            h.ref = Ref::Id;
            return f.id(h.id);
        }
        return true;
    }
    // "call TYPE data"; types 6 and 7 come with their type already set.
    bool operator()(OtherType& o) const {
        // A type still at 0 means the line was named "call" and writes its type code next.
        if (o.type == 0 && !f.number(o.type, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), "a type code")) {
            return false;
        }
        if (!readData(f, o.null)) {
            return false;
        }
        // What the script returned to the host stands on a return line of its own, so a
        // host-to-script line ends here.
        if (direction == Direction::HostToScript) {
            return true;
        }
        if (!f.keyword("=>")) {
            return false;
        }
        if (f.peekWord("pointer")) {
            o.result = Result::Pointer;
            return true;
        }
        o.result = Result::Null;
        return f.keyword("null");
    }
    bool operator()(Destroy& d) const {
        // The flags are optional, and hasFlags keeps a destruction without them apart from one
        // with flags 0.
        if (f.atEnd()) {
            return true;
        }
        d.hasFlags = true;
        return f.number(d.flags, 0, std::numeric_limits<std::uint32_t>::max(), "the flags");
    }
    bool operator()(Return& r) const {
        if (f.peekWord("object")) {
            r.result = Result::Object;
            return true;
        }
        if (f.peekWord("pointer")) {
            r.result = Result::Pointer;
            return true;
        }
        return readResultText(f, r.result, r.text, r.id);
    }
    // The host's reply stands on the same line as the command, after "=>", so a command has no
    // separate return line.
    bool operator()(Command& c) const {
        return f.text(c.text, "the command text") && f.keyword("=>") &&
               readResultText(f, c.result, c.reply, c.id);
    }
};

// The payload a call's name stands for; false for an unknown name.
bool payloadNamed(std::string_view name, Payload& payload) {
    struct Named {
        const char* name;
        Payload payload;
    };
    // Each entry is a payload ready to copy: the copy clears what an earlier call left and, for
    // "type6" and "type7", sets the type code that the line does not repeat.
    static const Named names[] = {
        {"load", Load{}},        {"revertive", Revertive{}}, {"press", Press{}},
        {"parent", Parent{}},    {"tick", Tick{}},           {"hand-back", HandBack{}},
        {"type6", OtherType{6}}, {"type7", OtherType{7}},    {"call", OtherType{}},
        {"destroy", Destroy{}},  {"return", Return{}},       {"command", Command{}},
    };
    for (const Named& n : names) {
        if (name == n.name) {
            payload = n.payload;
            return true;
        }
    }
    return false;
}

bool readCall(Fields& f, CallRecord& record) {
    std::string_view name;
    if (!f.word(name, "a call")) {
        return false;
    }
    if (!payloadNamed(name, record.payload)) {
        return f.fail("unknown call " + shown(name));
    }
    // The payload chosen above selects the reader, which fills it in place. The record's direction
    // must be set before this call.
    return std::visit(CallReader{f, record.direction}, record.payload);
}

// What a record returned, where it returns something.
Result resultOf(const CallRecord& record) {
    // Calls of other kinds give Null here, so accept() looks for a new reply id only on lines that
    // hold a text result.
    if (const auto* c = record.as<Command>()) {
        return c->result;
    }
    if (const auto* r = record.as<Return>()) {
        return r->result;
    }
    if (const auto* o = record.as<OtherType>()) {
        return o->result;
    }
    return Result::Null;
}

std::int64_t idOf(const CallRecord& record) {
    if (const auto* c = record.as<Command>()) {
        return c->id;
    }
    if (const auto* r = record.as<Return>()) {
        return r->id;
    }
    if (const auto* h = record.as<HandBack>()) {
        return h->id;
    }
    // No reply has this id, since Fields::id() accepts none below 1.
    return 0;
}

// Parent replies kept out at once; the writer keeps fewer, and writes a hand-back of one it
// forgot as "stray".
constexpr std::size_t scriptRepliesKept = 4096;
// Parent replies handed back, kept to name the line of a second hand-back.
constexpr std::size_t handedBackKept = 256;

// How many bytes are asked of the file at a time.
constexpr std::size_t readSize = 65536;

// No call makes a line this long (a command or reply of 64 KiB is suspicious already, and a byte
// takes at most four characters): a longer one is no capture, and is not held whole.
constexpr std::size_t longestLine = 64 * 1024 * 1024;

} // namespace

// The capture's lines, from a file read in pieces or from a text in memory.
class CaptureReader::Lines {
public:
    // The text is not copied: it must outlive the reading.
    explicit Lines(std::string_view text) : text_(text) {}
    explicit Lines(RegularFile file) : file_(std::move(file)), fromFile_(true) {}

    // The next line, without its line end, valid until the next call; ended tells whether it
    // had one. False at the end of the text, or with why set when the file cannot be read.
    bool next(std::string_view& line, bool& ended, std::string& why) {
        for (;;) {
            // Taken anew on each round, because growing the buffer below can move its bytes and
            // leave an older view dangling.
            const std::string_view all = fromFile_ ? std::string_view(buffer_) : text_;
            // Starts where the last search stopped, so a long line that arrives in many pieces is
            // not searched from its beginning after each one.
            const std::size_t end = all.find('\n', scan_);
            if (end != std::string_view::npos) {
                line = all.substr(start_, end - start_);
                start_ = scan_ = end + 1;
                ended = true;
                return true;
            }
            scan_ = all.size();
            if (!fromFile_ || atEnd_) {
                // Text that ends in a line end leaves nothing over and gives no extra empty line.
                // Whatever is left over is handed out once with ended false, which the caller
                // treats as a cut line.
                if (start_ == all.size()) {
                    return false;
                }
                line = all.substr(start_);
                start_ = all.size();
                ended = false;
                return true;
            }
            // Drops the lines already handed out, so the buffer holds just the unfinished line.
            // This is what makes an earlier line's view invalid. scan_ stands at the buffer's end
            // here, so it cannot fall below zero.
            if (start_ > 0) {
                buffer_.erase(0, start_);
                scan_ -= start_;
                start_ = 0;
            }
            // Comes after the erase, so it measures the unfinished line alone and not the finished
            // ones before it.
            if (buffer_.size() > longestLine) {
                why = "a line longer than " + std::to_string(longestLine / (1024 * 1024)) +
                      " MiB, which no call makes";
                tooLong_ = true;
                return false;
            }
            const std::size_t had = buffer_.size();
            buffer_.resize(had + readSize);
            const long long n = file_.read(&buffer_[had], readSize, why);
            // Trims the buffer to the bytes that arrived; a failed read gives a negative count,
            // taken as 0, so no filler bytes stay behind.
            buffer_.resize(had + static_cast<std::size_t>(std::max(n, 0LL)));
            if (n < 0) {
                return false;
            }
            // Reading nothing means the end of the file. The loop goes round once more to hand out
            // a last line that has no line end.
            atEnd_ = n == 0;
        }
    }

private:
    std::string_view text_;
    RegularFile file_;
    bool fromFile_ = false;
    bool atEnd_ = false;
    std::string buffer_;
    std::size_t start_ = 0; // the next line begins here
    std::size_t scan_ = 0;  // no line end before this
    bool tooLong_ = false;  // the line being read passed longestLine

public:
    // Tells a line that is too long from a failed read, as both leave a reason in why.
    bool tooLong() const { return tooLong_; }
};

// How the calls fit together.
class CaptureReader::Structure {
public:
    // Checks one call against those before it and takes it into the state. After a false the state
    // may be partly updated; the reader then drops its input, and start() makes a new Structure
    // for the next one.
    bool accept(const CallRecord& line, std::string& why) {
        const bool fromHost = line.direction == Direction::HostToScript;
        if (ended_) {
            why = "a call after the export returned no object";
            return false;
        }
        if (!loaded_ && line.call() != Call::Load) {
            why = "the first call must be the load";
            return false;
        }
        if (!directionFits(line)) {
            why = std::string("\"") + callName(line) + "\" cannot go " +
                  (fromHost ? "from host to script" : "from script to host");
            return false;
        }
        // Only the host is held to this: the script may still call out during its own destruction,
        // on lines indented under it. It also means that a destruction can have no return line.
        if (destroyed_ && fromHost) {
            why = "a call from the host after the destruction";
            return false;
        }
        if (!fromHost && line.depth == 0) {
            why = "a call of the script outside any call of the host (the script's calls stand "
                  "indented under the host's call they were made in)";
            return false;
        }
        // Set by a return at depth 0 and cleared by the next host call at depth 0. In between no
        // host call is in progress, so an indented script line has nothing to belong to.
        if (!fromHost && returnedOn_ != 0) {
            why = std::string("a call of the script outside any call of the host: the ") +
                  lastName_ + " returned on line " + std::to_string(returnedOn_) +
                  ", and a call's return follows the calls made during it";
            return false;
        }
        switch (line.call()) {
        case Call::Load:
            if (loaded_) {
                why = "a second load";
                return false;
            }
            if (line.as<Load>()->directory.bytes.size() > longestPath) {
                why = "a panel directory of " +
                      std::to_string(line.as<Load>()->directory.bytes.size()) +
                      " bytes, longer than any path a host can give (" +
                      std::to_string(longestPath) + ")";
                return false;
            }
            loaded_ = true;
            break;
        case Call::Return:
            if (!returnFits(line, why)) {
                return false;
            }
            break;
        case Call::Destroy:
            destroyed_ = true;
            break;
        default:
            break;
        }
        // A null or stray hand-back names no reply, so there is nothing to look up for it.
        const auto* handBack = line.as<HandBack>();
        if (handBack != nullptr && handBack->ref == Ref::Id && !this->handBack(line, why)) {
            return false;
        }
        // A return line does not name its call: it is matched to the latest host call, whatever
        // that call's depth.
        if (fromHost && line.call() != Call::Return) {
            last_ = line.call();
            lastName_ = callName(line);
            returned_ = false;
            if (line.depth == 0) {
                // The host's replies come back, if at all, during the host's call they were
                // given in.
                hostReplies_.clear();
                returnedOn_ = 0;
            }
        }
        // A text result brings a new reply id, which is recorded last, after the other checks have
        // passed.
        return resultOf(line) != Result::Text || define(line, why);
    }

    // A load that returned no object ends the session as well, since no destruction can follow it.
    bool sessionEnded() const { return destroyed_ || ended_; }

private:
    struct Reply {
        Direction direction; // the side whose call's line gave it; it comes back the same way
        int line;
        // The line it was handed back on, or 0 while it is still out; lines are counted from 1.
        int handedBack;
    };

    static bool directionFits(const CallRecord& line) {
        switch (line.call()) {
        case Call::HandBack:
        case Call::OtherType:
            return true;
        case Call::Command:
            return line.direction == Direction::ScriptToHost;
        default:
            return line.direction == Direction::HostToScript;
        }
    }

    bool returnFits(const CallRecord& line, std::string& why) {
        if (returned_) {
            why = std::string("a second return for the ") + lastName_;
            return false;
        }
        returned_ = true;
        const Result result = resultOf(line);
        // A load returns the object or null and a parent command a text or null. After other calls
        // a return line is accepted only for a pointer, the case where something came back that
        // does not belong there.
        const bool fits = last_ == Call::Load ? result == Result::Object || result == Result::Null
                          : last_ == Call::Parent ? result == Result::Text || result == Result::Null
                                                  : result == Result::Pointer;
        if (!fits) {
            why = std::string("the ") + lastName_ + " cannot return that";
            return false;
        }
        ended_ = last_ == Call::Load && result == Result::Null;
        if (line.depth == 0) {
            returnedOn_ = line.lineNumber;
        }
        return true;
    }

    // The map of the side that gives the reply: the host's replies to commands, the script's
    // parent replies.
    std::map<std::int64_t, Reply>& givenBy(Direction direction) {
        // A reply and its hand-back run in the same direction, so one lookup serves both: commands
        // and the script's hand-backs go s>h and concern the host's replies, while returns and the
        // host's hand-backs go h>s and concern the script's.
        return direction == Direction::ScriptToHost ? hostReplies_ : scriptReplies_;
    }

    const Reply* find(std::int64_t id) const {
        // Both sides draw their ids from one count, so an id is in at most one of the maps.
        for (const auto* replies : {&hostReplies_, &scriptReplies_}) {
            if (const auto it = replies->find(id); it != replies->end()) {
                return &it->second;
            }
        }
        return nullptr;
    }

    bool define(const CallRecord& line, std::string& why) {
        const std::int64_t id = idOf(line);
        // Ids must rise but may leave gaps: #5 may follow #2, and then #3 is refused. The message
        // names the earlier line if that reply is still remembered.
        if (id <= lastId_) {
            const Reply* given = find(id);
            why = given != nullptr
                      ? "reply id #" + std::to_string(id) + " is given on line " +
                            std::to_string(given->line) + " already"
                      : "reply id #" + std::to_string(id) + " after #" + std::to_string(lastId_) +
                            ": ids count up from 1 over the capture";
            return false;
        }
        lastId_ = id;
        auto& replies = givenBy(line.direction);
        replies.emplace(id, Reply{line.direction, line.lineNumber, 0});
        // Ids rise, so the first entry is the oldest: the 4097th reply kept pushes out the lowest
        // id. A hand-back of that id is refused afterwards.
        if (replies.size() > scriptRepliesKept) {
            replies.erase(replies.begin());
        }
        return true;
    }

    bool handBack(const CallRecord& line, std::string& why) {
        const std::int64_t id = idOf(line);
        const std::string which = "hand-back of #" + std::to_string(id);
        if (id > lastId_) {
            why = which + ", which no earlier line gives";
            return false;
        }
        const bool fromHost = line.direction == Direction::HostToScript;
        auto& replies = givenBy(line.direction);
        auto& others = givenBy(fromHost ? Direction::ScriptToHost : Direction::HostToScript);
        const auto it = replies.find(id);
        if (it == replies.end()) {
            // The reply is not out on this side, and the maps tell why: it belongs to the other
            // side, it was handed back before, or it is no longer remembered.
            const auto other = others.find(id);
            const auto back = handedBack_.find(id);
            if (other != others.end()) {
                why = which + " (line " + std::to_string(other->second.line) +
                      ") to the side that did not give it";
            } else if (fromHost && back != handedBack_.end()) {
                why = which + ", handed back on line " + std::to_string(back->second) + " already";
            } else {
                why = which + ", which is no reply still out (a reply of the host comes back "
                              "during the host's call it was given in)";
            }
            return false;
        }
        // Reached by the host's replies only: they stay in their map until the next host call at
        // depth 0, while a parent reply is erased once it is handed back.
        if (it->second.handedBack != 0) {
            why = which + ", handed back on line " + std::to_string(it->second.handedBack) +
                  " already";
            return false;
        }
        it->second.handedBack = line.lineNumber;
        if (fromHost) {
            // A parent reply is out no more; its line is kept a while for the message.
            handedBack_[id] = line.lineNumber;
            // Drops the lowest id, which need not be the one handed back first.
            if (handedBack_.size() > handedBackKept) {
                handedBack_.erase(handedBack_.begin());
            }
            replies.erase(it);
        }
        return true;
    }

    bool loaded_ = false;
    bool ended_ = false;
    bool destroyed_ = false;
    Call last_ = Call::Load;
    const char* lastName_ = "load";
    // True while no host call waits for a return; the load sets it to false.
    bool returned_ = true;
    int returnedOn_ = 0; // the line of the return that ended the host's latest call
    // The highest id given so far by either side; 0 before the first reply.
    std::int64_t lastId_ = 0;
    std::map<std::int64_t, Reply> hostReplies_;   // given during the host's call in progress
    std::map<std::int64_t, Reply> scriptReplies_; // parent replies still out, the latest
    std::map<std::int64_t, int> handedBack_;      // parent replies handed back: id -> line
};

// Defined here, where Lines and Structure are complete types, as destroying the smart pointers to
// them requires.
CaptureReader::CaptureReader() = default;
CaptureReader::~CaptureReader() = default;

// Clears everything an earlier capture left, so one reader can be used again. With no lines set,
// next() returns false until the caller supplies some, which also covers a failed open().
void CaptureReader::start(const std::string& fileName) {
    lines_.reset();
    structure_ = std::make_unique<Structure>();
    shown_ = asciiShown(fileName);
    error_.clear();
    cutNote_.clear();
    number_ = 0;
    header_ = false;
    calls_ = 0;
}

bool CaptureReader::open(const std::string& path) {
    start(path);
    RegularFile file;
    std::string why;
    if (!file.open(path, why, "the capture")) {
        error_ = shown_ + ": " + why;
        return false;
    }
    lines_ = std::make_unique<Lines>(std::move(file));
    return true;
}

// The reader keeps a view of the text, so the caller must keep the text alive until the last
// next().
void CaptureReader::openText(std::string_view text, const std::string& fileName) {
    start(fileName);
    lines_ = std::make_unique<Lines>(text);
}

bool CaptureReader::sessionEnded() const {
    // There is no structure before the first open() or openText().
    return structure_ != nullptr && structure_->sessionEnded();
}

// Dropping the lines makes a refusal final: later calls of next() return false and the error stays
// as it is. number_ must already count the line at fault.
bool CaptureReader::refuse(const std::string& why) {
    error_ = shown_ + ":" + std::to_string(number_) + ": " + why;
    lines_.reset();
    return false;
}

// False means the end as well as a failure; the caller tells them apart by the error. The loop
// passes over the header, blank lines and comments until it has a call.
bool CaptureReader::next(CallRecord& record) {
    if (lines_ == nullptr) {
        return false;
    }
    for (;;) {
        std::string_view row;
        bool ended = false;
        std::string why;
        if (!lines_->next(row, ended, why)) {
            // Asked before the reset, which destroys the object that knows it.
            const bool tooLong = lines_->tooLong();
            lines_.reset();
            if (!why.empty()) {
                // A line too long is refused at the line it would have been.
                error_ = tooLong ? shown_ + ":" + std::to_string(number_ + 1) + ": " + why
                                 : shown_ + ": " + why;
            } else if (!header_) {
                error_ = shown_ + ":1: not a capture: the file is empty";
            } else if (calls_ == 0) {
                error_ = shown_ + ": the capture holds no call (a capture begins with the load)";
            }
            return false;
        }
        // Counts every row, also the header, blank lines and comments, so a message gives the line
        // an editor shows.
        ++number_;
        if (!ended) {
            // Every line the writer writes ends in a line end: this one was cut while it was
            // written.
            if (row.find_first_not_of(" \r") == std::string_view::npos) {
                continue;
            }
            // A header that was cut is still accepted as a beginning: "zarn-cap" equals the first
            // eight characters of the header line. Such a capture then fails below for holding no
            // call.
            if (!header_ && std::string_view(headerLine).substr(0, row.size()) != row) {
                return refuse("not a capture: the first line must be \"" + std::string(headerLine) +
                              "\"");
            }
            header_ = true;
            cutNote_ = shown_ + ": the capture ends early at line " + std::to_string(number_) +
                       ": the line has no line end, so it was cut while it was written; it is "
                       "left out";
            // No record is made of the cut line; the next round finds the end of the input, and
            // the note is not an error.
            continue;
        }
        // Accepts files whose lines end in CR LF.
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        if (!header_) {
            if (row != headerLine) {
                // The prefix is the format's name with its blank, 13 characters. A line that has
                // it but differs after it gets a message of its own, apart from files that are no
                // capture at all.
                return refuse(row.substr(0, 13) == "zarn-capture "
                                  ? "this reader knows \"" + std::string(headerLine) + "\" only"
                                  : "not a capture: the first line must be \"" +
                                        std::string(headerLine) + "\"");
            }
            header_ = true;
            continue;
        }
        const std::size_t first = row.find_first_not_of(' ');
        if (first == std::string_view::npos || row[first] == '#') {
            continue;
        }
        Fields f(row);
        // A fresh record, so nothing of the caller's previous call shows through in fields this
        // line does not set.
        record = CallRecord();
        record.lineNumber = number_;
        std::string_view direction;
        if (!readTime(f, record.micros)) {
            return refuse(f.why());
        }
        // The indentation is measured first, because word() skips the blanks that it counts.
        if (!f.indentBeforeNext(record.depth) || !f.word(direction, "a direction (h>s or s>h)")) {
            return refuse(f.why());
        }
        if (direction == "h>s") {
            record.direction = Direction::HostToScript;
        } else if (direction == "s>h") {
            record.direction = Direction::ScriptToHost;
        } else {
            return refuse("expected a direction (h>s or s>h), found " + shown(direction));
        }
        if (!readCall(f, record)) {
            return refuse(f.why());
        }
        // Each call's reader stops after its last field, so anything left over is refused here
        // instead of being dropped silently.
        if (!f.atEnd()) {
            return refuse(std::string("more than a ") + callName(record) +
                          " line holds; the rest is not understood");
        }
        if (!structure_->accept(record, why)) {
            return refuse(why);
        }
        // Numbers the accepted calls from 1, unlike lineNumber, which counts all lines of the
        // file.
        record.seq = ++calls_;
        return true;
    }
}

namespace {

std::optional<Capture> readAll(CaptureReader& reader, std::string& error) {
    Capture capture;
    capture.file = reader.file();
    CallRecord record;
    while (reader.next(record)) {
        // The record can be moved out because next() assigns a new one before it fills any field.
        capture.lines.push_back(std::move(record));
    }
    // One refused line discards the whole capture, including the calls read before it. A cut last
    // line is no failure: the calls before it are returned together with the note.
    if (reader.failed()) {
        error = reader.error();
        return std::nullopt;
    }
    capture.cutNote = reader.cutNote();
    return capture;
}

} // namespace

std::optional<Capture> parseCapture(std::string_view text, const std::string& fileName,
                                    std::string& error) {
    // The reader lives only for this call, so the text need not outlive it.
    CaptureReader reader;
    reader.openText(text, fileName);
    return readAll(reader, error);
}

std::optional<Capture> readCapture(const std::string& path, std::string& error) {
    CaptureReader reader;
    if (!reader.open(path)) {
        error = reader.error();
        return std::nullopt;
    }
    return readAll(reader, error);
}

} // namespace capture
