#include "capture_reader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

#include "capture_format.h"

namespace capture {
namespace {

// The fields of one line, read left to right. Each reader returns false and sets why when the
// next field is not what the grammar wants there.
class Fields {
public:
    explicit Fields(std::string_view text) : text_(text) {}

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
        out = text_.substr(start, pos_ - start);
        if (out.empty()) {
            return fail(std::string("expected ") + what + ", found the end of the line");
        }
        return true;
    }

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
        skipBlanks();
        const std::string_view rest = text_.substr(pos_);
        if (rest.substr(0, expected.size()) == expected &&
            (rest.size() == expected.size() || rest[expected.size()] == ' ')) {
            pos_ += expected.size();
            return true;
        }
        return false;
    }

    bool number(std::int64_t& out, std::int64_t lo, std::int64_t hi, const char* what) {
        std::string_view w;
        if (!word(w, what)) {
            return false;
        }
        std::size_t i = 0;
        const bool negative = !w.empty() && w[0] == '-';
        if (negative) {
            ++i;
        }
        if (i == w.size() || w.size() - i > 19) {
            return fail(std::string("expected ") + what + ", found " + shown(w));
        }
        std::uint64_t magnitude = 0;
        for (; i < w.size(); ++i) {
            if (w[i] < '0' || w[i] > '9') {
                return fail(std::string("expected ") + what + ", found " + shown(w));
            }
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(w[i] - '0');
            if (magnitude > (std::uint64_t{1} << 63)) {
                return fail(std::string(what) + " " + shown(w) + " is out of range");
            }
        }
        if (!negative && magnitude > static_cast<std::uint64_t>(hi)) {
            return fail(std::string(what) + " " + shown(w) + " is out of range");
        }
        const std::int64_t value = negative ? (magnitude == (std::uint64_t{1} << 63)
                                                   ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(magnitude))
                                            : static_cast<std::int64_t>(magnitude);
        if (value < lo || value > hi) {
            return fail(std::string(what) + " " + shown(w) + " is out of range");
        }
        out = value;
        return true;
    }

    // "#N", a reply's id.
    bool id(std::int64_t& out) {
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '#') {
            return fail("expected a reply id (#N)");
        }
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == ' ') {
            return fail("expected a reply id (#N)");
        }
        return number(out, 1, std::numeric_limits<std::int64_t>::max(), "a reply id");
    }

    // A text in double quotes, or null.
    bool text(Text& out, const char* what) {
        skipBlanks();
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
                if (pos_ < text_.size() && text_[pos_] != ' ') {
                    return fail(std::string("a blank must follow ") + what);
                }
                return true;
            }
            if (c != '\\') {
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
                    return fail(std::string("a byte outside printable ASCII in ") + what +
                                " (it must be written as \\xHH)");
                }
                out.bytes += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            if (e == '"' || e == '\\') {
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

    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }
    const std::string& why() const { return why_; }

    // Blanks before the direction: two per level of depth.
    int indentBeforeNext() {
        std::size_t n = 0;
        while (pos_ + n < text_.size() && text_[pos_ + n] == ' ') {
            ++n;
        }
        return n > 0 ? static_cast<int>(std::min<std::size_t>((n - 1) / 2, 16)) : 0;
    }

private:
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

    static std::string shown(std::string_view w) {
        std::string out;
        Text t;
        t.bytes.assign(w.substr(0, 40));
        appendText(out, t);
        return w.size() > 40 ? out + "..." : out;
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
    std::string_view w;
    if (!f.word(w, "the time in milliseconds")) {
        return false;
    }
    const std::size_t dot = w.find('.');
    const std::string_view whole = w.substr(0, dot);
    const std::string_view part = dot == std::string_view::npos ? "" : w.substr(dot + 1);
    auto digits = [](std::string_view s) {
        for (char c : s) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    };
    if (whole.empty() || whole.size() > 12 || !digits(whole) ||
        (dot != std::string_view::npos && (part.empty() || part.size() > 3 || !digits(part)))) {
        return f.fail("expected the time in milliseconds (as 12.345), found \"" +
                      std::string(w.substr(0, 40)) + "\"");
    }
    std::int64_t ms = 0;
    for (char c : whole) {
        ms = ms * 10 + (c - '0');
    }
    std::int64_t fraction = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        fraction = fraction * 10 + (i < part.size() ? part[i] - '0' : 0);
    }
    micros = ms * 1000 + fraction;
    return true;
}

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
    if (f.peekWord("command")) {
        c.null = true;
        return f.keyword("null");
    }
    if (!f.keyword("head") || !f.text(c.head, "the head")) {
        return false;
    }
    if (f.peekWord("subs")) {
        if (!f.number(c.subCount, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), "a sub-field count")) {
            return false;
        }
        if (c.subCount >= 0 && c.subCount <= PressCommand::maxSubs) {
            return f.fail("\"subs N\" stands only for a count outside 0 to 32; list the "
                          "sub-fields instead");
        }
    } else {
        while (f.peekWord("sub")) {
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
    c.value.set("");
    if (f.peekWord("value")) {
        c.hasValue = true;
        return f.text(c.value, "the value");
    }
    if (f.peekWord("unset-value")) {
        return f.text(c.value, "the value");
    }
    return true;
}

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
    Direction direction;

    bool operator()(Load& l) const {
        if (!f.text(l.directory, "the panel directory")) {
            return false;
        }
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
        if (o.type == 0 &&
            !f.number(o.type, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), "a type code")) {
            return false;
        }
        if (!readData(f, o.null)) {
            return false;
        }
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
    static const Named names[] = {
        {"load", Load{}},           {"revertive", Revertive{}},
        {"press", Press{}},         {"parent", Parent{}},
        {"tick", Tick{}},           {"hand-back", HandBack{}},
        {"type6", OtherType{6}},    {"type7", OtherType{7}},
        {"call", OtherType{}},      {"destroy", Destroy{}},
        {"return", Return{}},       {"command", Command{}},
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
        return f.fail("unknown call \"" + std::string(name.substr(0, 40)) + "\"");
    }
    return std::visit(CallReader{f, record.direction}, record.payload);
}

// What a record returned, where it returns something.
Result resultOf(const CallRecord& record) {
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
    return 0;
}

// How the calls fit together.
class Structure {
public:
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
        if (destroyed_ && fromHost) {
            why = "a call from the host after the destruction";
            return false;
        }
        switch (line.call()) {
        case Call::Load:
            if (loaded_) {
                why = "a second load";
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
        if (fromHost && line.call() != Call::Return) {
            last_ = line.call();
            lastName_ = callName(line);
            returned_ = false;
        }
        if (resultOf(line) == Result::Text && !define(line, why)) {
            return false;
        }
        const auto* handBack = line.as<HandBack>();
        if (handBack != nullptr && handBack->ref == Ref::Id && !this->handBack(line, why)) {
            return false;
        }
        return true;
    }

private:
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
        const bool fits =
            last_ == Call::Load     ? result == Result::Object || result == Result::Null
            : last_ == Call::Parent ? result == Result::Text || result == Result::Null
                                    : result == Result::Pointer;
        if (!fits) {
            why = std::string("the ") + lastName_ + " cannot return that";
            return false;
        }
        ended_ = last_ == Call::Load && result == Result::Null;
        return true;
    }

    bool define(const CallRecord& line, std::string& why) {
        const std::int64_t id = idOf(line);
        auto [it, fresh] = ids_.emplace(id, Reply{line.direction, line.lineNumber, 0});
        if (!fresh) {
            why = "reply id #" + std::to_string(id) + " is given on line " +
                  std::to_string(it->second.line) + " already";
            return false;
        }
        return true;
    }

    bool handBack(const CallRecord& line, std::string& why) {
        const std::int64_t id = idOf(line);
        auto it = ids_.find(id);
        if (it == ids_.end()) {
            why = "hand-back of #" + std::to_string(id) + ", which no earlier line gives";
            return false;
        }
        if (it->second.direction != line.direction) {
            why = "hand-back of #" + std::to_string(id) + " (line " +
                  std::to_string(it->second.line) + ") to the side that did not give it";
            return false;
        }
        if (it->second.handedBack != 0) {
            why = "hand-back of #" + std::to_string(id) + ", handed back on line " +
                  std::to_string(it->second.handedBack) + " already";
            return false;
        }
        it->second.handedBack = line.lineNumber;
        return true;
    }

    struct Reply {
        Direction direction; // the side whose call's line gave it; it comes back the same way
        int line;
        int handedBack;
    };
    bool loaded_ = false;
    bool ended_ = false;
    bool destroyed_ = false;
    Call last_ = Call::Load;
    const char* lastName_ = "load";
    bool returned_ = true;
    std::map<std::int64_t, Reply> ids_;
};

} // namespace

std::optional<Capture> parseCapture(std::string_view text, const std::string& fileName,
                                    std::string& error) {
    Capture capture;
    capture.file = fileName;
    capture.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    Structure structure;
    int number = 0;
    bool header = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view row = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        auto refuse = [&](const std::string& why) {
            error = fileName + ":" + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        if (!header) {
            if (row != headerLine) {
                return refuse(row.substr(0, 13) == "zarn-capture "
                                  ? "this reader knows \"" + std::string(headerLine) + "\" only"
                                  : "not a capture: the first line must be \"" +
                                        std::string(headerLine) + "\"");
            }
            header = true;
            continue;
        }
        const std::size_t first = row.find_first_not_of(' ');
        if (first == std::string_view::npos || row[first] == '#') {
            continue;
        }
        Fields f(row);
        CallRecord line;
        line.lineNumber = number;
        std::string_view direction;
        if (!readTime(f, line.micros)) {
            return refuse(f.why());
        }
        line.depth = f.indentBeforeNext();
        if (!f.word(direction, "a direction (h>s or s>h)")) {
            return refuse(f.why());
        }
        if (direction == "h>s") {
            line.direction = Direction::HostToScript;
        } else if (direction == "s>h") {
            line.direction = Direction::ScriptToHost;
        } else {
            return refuse("expected a direction (h>s or s>h), found \"" +
                          std::string(direction.substr(0, 40)) + "\"");
        }
        if (!readCall(f, line)) {
            return refuse(f.why());
        }
        if (!f.atEnd()) {
            return refuse(std::string("more than a ") + callName(line) +
                          " line holds; the rest is not understood");
        }
        std::string why;
        if (!structure.accept(line, why)) {
            return refuse(why);
        }
        line.seq = capture.lines.size() + 1;
        capture.lines.push_back(std::move(line));
    }
    if (!header) {
        error = fileName + ":1: not a capture: the file is empty";
        return std::nullopt;
    }
    return capture;
}

std::optional<Capture> readCapture(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return parseCapture(content.str(), path, error);
}

} // namespace capture
