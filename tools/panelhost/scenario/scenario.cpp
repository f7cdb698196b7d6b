#include "scenario.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "copy_text.h"
#include "host_command.h"
#include "quote.h"
#include "read_error.h"
#include "step_table.h"

namespace panelhost {
namespace {

// A line longer than this is read by growing the buffer to hold it.
constexpr std::size_t readChunk = 65536;
// No step needs a line this long; a longer one is refused, not held whole.
constexpr std::size_t longestLine = 64 * 1024 * 1024;

// Not a std::exception, so the handler in readWhole would miss it: tokenize and parseStep have to
// run inside the try block of ScenarioReader::read.
struct LineError {
    std::string what;
};

[[noreturn]] void fail(std::string what) {
    throw LineError{std::move(what)};
}

// A word of the line as a message shows it.
std::string echo(std::string_view word) {
    return printable(word, 40);
}

// The bytes that separate words.
constexpr std::array<bool, 256> blankBytes() {
    std::array<bool, 256> blanks{};
    blanks[static_cast<unsigned char>(' ')] = true;
    blanks[static_cast<unsigned char>('\t')] = true;
    blanks[static_cast<unsigned char>('\r')] = true;
    return blanks;
}
constexpr std::array<bool, 256> blanks = blankBytes();

bool blank(char c) {
    return blanks[static_cast<unsigned char>(c)];
}

} // namespace

// Declared in the header and so kept out of the unnamed namespace. The reader reuses its tokens
// from line to line, so a token can still hold the unescaped copy of an earlier line; it counts
// just while escaped is set.
struct ScenarioToken {
    std::string_view text;
    bool quoted = false;
    bool escaped = false;  // text is unescaped, the copy of a quoted word with \" or \\ in it
    std::string unescaped; //
};

namespace {

using Token = ScenarioToken;

// The tokens of a line.
class Tokens {
public:
    // The vector can hold more tokens than the line has, left from a longer line, so the count
    // comes separately. Indexing is unchecked: check the size before reading a word.
    Tokens(const std::vector<Token>& tokens, std::size_t count)
        : first_(tokens.data()), count_(count) {}
    std::size_t size() const { return count_; }
    const Token& operator[](std::size_t i) const { return first_[i]; }

private:
    const Token* first_;
    std::size_t count_;
};

long long number(const Token& t, const char* what, long long min = INT_MIN,
                 long long max = INT_MAX) {
    // Parsed over the whole long long range first, so that a number beyond min or max gets the
    // range message and not the one about whole numbers. A quoted word is refused even when it
    // holds digits. The default bounds are those of int, which lets callers cast the result
    // without loss.
    const auto v = t.quoted ? std::nullopt : parsePlainDecimal(t.text, LLONG_MIN, LLONG_MAX);
    if (!v) {
        fail(std::string(what) + " must be a whole number, not '" + echo(t.text) + "'");
    }
    if (*v < min || *v > max) {
        fail(std::string(what) + " " + echo(t.text) + " is out of range");
    }
    return *v;
}

// A device by number where the word is one, else by name (kept when keepName).
void device(const Token& t, DeviceRef& d, bool keepName) {
    const auto v = t.quoted ? std::nullopt : parsePlainDecimal(t.text, LLONG_MIN, LLONG_MAX);
    if (!v) {
        d.number = 0;
        if (keepName) {
            d.name.assign(t.text);
        }
        return;
    }
    if (*v < 0 || *v > INT_MAX) {
        fail("a device number " + echo(t.text) + " is out of range");
    }
    d.number = static_cast<int>(*v);
    if (keepName) {
        d.name.clear();
    }
}

long long duration(const Token& t) {
    std::string_view s = t.text;
    long long scale = 1;
    // "ms" is tried before "s", since 250ms ends in s as well and would leave 250m. The size tests
    // keep a bare ms or s whole, and it then fails as a number. So 250ms gives 250, 2s gives 2 *
    // 1000 = 2000, and a plain 250 is milliseconds.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0) {
        s.remove_suffix(2);
    } else if (s.size() > 1 && s.back() == 's') {
        s.remove_suffix(1);
        scale = 1000;
    }
    // The range check is on the number before scaling: at most 2147483647, which times 1000 still
    // fits a long long. The quoted flag is passed on, so a duration in quotes is refused.
    return number({s, t.quoted, false, {}}, "a duration (milliseconds, or with ms or s)", 0) *
           scale;
}

void count(const Tokens& t, std::size_t min, std::size_t max, const char* usage) {
    // min and max count the verb too: press with a panel and a control is 3. Too many words often
    // means a text with blanks left unquoted, hence the hint.
    if (t.size() < min || t.size() > max) {
        fail(std::string("usage: ") + usage +
             (t.size() > max ? " (put a text with blanks in \"\")" : ""));
    }
}

// Every field of a step back to nothing, its texts keeping their storage.
void clearStep(Step& s) {
    // One Step serves line after line and parseStep sets just what its verb uses, so a field added
    // to Step must be reset here or it carries over from the line before.
    s.kind = StepKind::Say;
    s.line = 0;
    s.source.clear();
    s.panel.clear();
    s.control.clear();
    s.property.clear();
    s.text.clear();
    s.hasText = false;
    s.device.number = 0;
    s.device.name.clear();
    s.slot = 0;
    s.ms = 0;
    s.fullLists = false;
    s.log = LogMode::Full;
    s.timer = 0;
    s.running = false;
    s.period = 0;
}

// Whether a word of a show line before t[i] gave its panel: one that is no bare full, and not
// empty.
bool panelGiven(const Tokens& t, std::size_t i) {
    for (std::size_t n = 1; n < i; ++n) {
        if (!(t[n].text == "full" && !t[n].quoted) && !t[n].text.empty()) {
            return true;
        }
    }
    return false;
}

// A word the step gives a meaning of its own (log's full, brief or off; a timer's running or
// stopped; show's full, else its panel); any other word breaks the step's usage.
void readChosenWord(const StepRow& row, StepField field, const Tokens& t, std::size_t i, Step& s,
                    bool keepTexts) {
    const Token& w = t[i];
    if (field == StepField::LogMode) {
        for (const LogMode mode : {LogMode::Full, LogMode::Brief, LogMode::Off}) {
            if (w.text == logModeWord(mode)) {
                s.log = mode;
                return;
            }
        }
    } else if (field == StepField::TimerState) {
        if (w.text == "running" || (w.text == "stopped" && i + 1 == t.size())) {
            s.running = w.text == "running";
            return;
        }
    } else if (w.text == "full" && !w.quoted) {
        s.fullLists = true;
        return;
    } else if (!panelGiven(t, i)) {
        if (keepTexts) {
            s.panel = w.text;
        }
        return;
    }
    fail(std::string("usage: ") + row.usage);
}

// A field of the row from the word at t[i]; Words takes the words from there to the line's end.
// Every word is judged as a run reads it; its texts go into the step only when keepTexts.
void readField(const StepRow& row, StepField field, const Tokens& t, std::size_t i, Step& s,
               bool keepTexts) {
    const Token& w = t[i];
    switch (field) {
    case StepField::Panel:
        if (keepTexts) {
            s.panel = w.text;
        }
        return;
    case StepField::Control:
        if (keepTexts) {
            s.control = w.text;
        }
        return;
    case StepField::Property:
        if (keepTexts) {
            s.property = w.text;
        }
        return;
    case StepField::Value:
        s.hasText = true;
        if (keepTexts) {
            s.text = w.text;
        }
        return;
    case StepField::Text:
        if (keepTexts) {
            copyText(s.text, w.text);
        }
        return;
    case StepField::Reply:
        s.hasText = w.quoted || w.text != "none";
        if (keepTexts) {
            s.text = w.text;
        }
        return;
    case StepField::Device:
        device(w, s.device, keepTexts);
        return;
    case StepField::Slot:
        s.slot = static_cast<int>(number(w, "a slot"));
        return;
    case StepField::Duration:
        s.ms = duration(w);
        return;
    case StepField::Timer:
        s.timer = static_cast<int>(number(w, "a timer id"));
        return;
    case StepField::Period:
        s.period = static_cast<int>(number(w, "a period", 1));
        return;
    case StepField::Words:
        for (std::size_t n = i; keepTexts && n < t.size(); ++n) {
            if (n > i) {
                s.text += ' ';
            }
            s.text += t[n].text;
        }
        return;
    case StepField::ShowPanel:
    case StepField::ShowFull:
    case StepField::LogMode:
    case StepField::TimerState:
        readChosenWord(row, field, t, i, s, keepTexts);
        return;
    }
}

// The row the line's first words name, or why there is none.
const StepRow& rowOf(const Tokens& t) {
    const std::string_view verb = t[0].text;
    if (t[0].quoted) {
        fail("a line must begin with a verb, not a text");
    }
    const StepRow* first = firstStepOf(verb);
    if (first == nullptr) {
        fail("unknown verb '" + echo(verb) + "' (" + stepVerbs(", ") + ")");
    }
    if (first->what.empty()) {
        return *first;
    }
    // A verb whose next word names the step: expect's expectations.
    if (t.size() < 2) {
        fail("usage: " + std::string(verb) + " " + stepWhats(verb, "|") + " ...");
    }
    if (const StepRow* row = findStep(*first, t[1].text)) {
        return *row;
    }
    fail("unknown expectation '" + echo(t[1].text) + "' (" + stepWhats(verb, ", ") + ")");
}

void parseStep(const Tokens& t, Step& s, bool keepTexts) {
    const StepRow& row = rowOf(t);
    const std::size_t words = row.what.empty() ? 1 : 2;
    const bool toTheEnd = row.fieldCount > 0 && row.fields[row.fieldCount - 1] == StepField::Words;
    count(t, words + row.required, toTheEnd ? SIZE_MAX : words + row.fieldCount, row.usage);
    s.kind = row.kind;
    for (std::size_t f = 0; f < row.fieldCount && words + f < t.size(); ++f) {
        readField(row, row.fields[f], t, words + f, s, keepTexts);
    }
}

} // namespace

ScenarioReader::ScenarioReader() {
    // A starting size, not a limit: tokenize adds tokens for a line with more words and does not
    // drop them afterwards, so their strings can be reused.
    tokens_.resize(8);
}
// Defined here because destroying the vector of tokens needs the complete ScenarioToken, which the
// header just declares.
ScenarioReader::~ScenarioReader() = default;

bool ScenarioReader::open(const std::filesystem::path& file, std::string& error) {
    file_ = file.string();
    fromFile_ = true;
    // nextLine grows the buffer by doubling, so it must not start empty. Neither open nor openText
    // resets the position, the line number or the end flags: use one reader for one source.
    buffer_.resize(readChunk);
    return input_.open(file, "the scenario file", error);
}

void ScenarioReader::openText(std::string_view text, std::string fileName) {
    file_ = std::move(fileName);
    fromFile_ = false;
    text_ = text;
}

bool ScenarioReader::nextLine(std::string& error) {
    if (!fromFile_) {
        if (text_.empty()) {
            return false;
        }
        const auto end = text_.find('\n');
        line_ = text_.substr(0, end);
        // With no newline left, find gives npos: substr accepts that as the rest of the text, but
        // end + 1 would wrap to 0 and the same line would come back for ever. A newline at the
        // very end adds no empty line.
        text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
        ++lineNo_;
        return true;
    }
    // Bytes before this offset are known to hold no newline, so a long line is not searched from
    // its start again after each read.
    std::size_t scanned = begin_;
    for (;;) {
        const char* start = buffer_.data();
        if (const void* newline = std::memchr(start + scanned, '\n', end_ - scanned)) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
            // Points into buffer_, so the line holds until the next call, which may move or resize
            // the buffer.
            line_ = std::string_view(start + begin_, at - begin_);
            begin_ = at + 1;
            ++lineNo_;
            return true;
        }
        if (atEnd_) {
            if (begin_ == end_) {
                return false;
            }
            // A last line without a newline still counts; begin_ then meets end_ and the next call
            // reports the end.
            line_ = std::string_view(start + begin_, end_ - begin_);
            begin_ = end_;
            ++lineNo_;
            return true;
        }
        // The start of a line stays; the rest of the buffer is read into.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // Taken after the move, as offsets have changed. With begin_ 65000 and end_ 65536, 536
        // bytes go to the front, end_ becomes 536 and the search resumes there.
        scanned = end_;
        if (end_ >= longestLine) {
            // The unfinished line has not been counted yet, hence lineNo_ + 1.
            error = readError(file_, lineNo_ + 1,
                              "a line longer than " + std::to_string(longestLine / (1024 * 1024)) +
                                  " MiB, which no step needs");
            failed_ = true;
            return false;
        }
        // begin_ is 0 by now, so a full buffer is all one unfinished line. Ten doublings take
        // 65536 bytes to exactly 64 MiB, where the check above stops further growth.
        if (end_ == buffer_.size()) {
            buffer_.resize(buffer_.size() * 2);
        }
        const long n = input_.read(buffer_.data() + end_, buffer_.size() - end_, error);
        if (n < 0) {
            failed_ = true;
            return false;
        }
        if (n == 0) {
            // Goes round once more, so that bytes left without a newline are returned as the last
            // line.
            atEnd_ = true;
        }
        end_ += static_cast<std::size_t>(n);
    }
}

namespace {

// The rest of a quoted text from p, a backslash, to its closing quote or the line's end, into
// the token's unescaped copy, which holds the text from from on. Returns where it stopped.
const char* readEscaped(ScenarioToken& t, const char* from, const char* p, const char* end) {
    t.escaped = true;
    t.unescaped.assign(from, static_cast<std::size_t>(p - from));
    while (p < end && *p != '"') {
        if (*p == '\\' && p + 1 < end && (p[1] == '"' || p[1] == '\\')) {
            ++p;
        }
        t.unescaped += *p++;
    }
    return p;
}

} // namespace

// Words separated by blanks; "..." groups blanks, with \" and \\ inside; # starts a comment.
void ScenarioReader::tokenize(std::string_view line) {
    // Kept here while the tokens are written, and stored once at the end.
    std::size_t count = 0;
    std::size_t capacity = tokens_.size();
    Token* tokens = tokens_.data();
    std::size_t escaped = 0; // tokens whose text is their unescaped copy
    const char* p = line.data();
    const char* const end = p + line.size();
    for (;;) {
        while (p < end && blank(*p)) {
            ++p;
        }
        if (p == end || *p == '#') {
            break;
        }
        if (count == capacity) {
            tokens_.resize(capacity * 2);
            capacity = tokens_.size();
            tokens = tokens_.data();
        }
        Token& t = tokens[count++];
        t.escaped = false;
        if (*p != '"') {
            // A word ends at a blank; '"' and '#' inside it are its own.
            const char* from = p;
            while (++p < end && !blank(*p)) {
            }
            t.quoted = false;
            t.text = std::string_view(from, static_cast<std::size_t>(p - from));
            p += p < end ? 1 : 0; // past the blank that ended it
            continue;
        }
        // Most texts hold no escape and are viewed where they stand; one that does is copied.
        const char* from = ++p;
        while (p < end && *p != '"' && *p != '\\') {
            ++p;
        }
        if (p < end && *p == '\\') {
            p = readEscaped(t, from, p, end);
        }
        if (p == end) {
            fail("a text that opens with \" has no closing \"");
        }
        t.quoted = true;
        t.text = std::string_view(from, static_cast<std::size_t>(p - from));
        if (++p < end) {
            if (!blank(*p)) {
                fail("a blank must follow the closing \" of a text");
            }
            ++p;
        }
        escaped += t.escaped ? 1 : 0;
    }
    tokenCount_ = count;
    // The copies stay where they are now that no token is added: their texts can point at them.
    for (std::size_t n = 0; escaped > 0 && n < count; ++n) {
        if (tokens[n].escaped) {
            tokens[n].text = tokens[n].unescaped;
            --escaped;
        }
    }
}

ScenarioReader::Next ScenarioReader::next(Step& step, std::string& error, bool withSource) {
    const Next next = read(step, true, error);
    if (next == Next::Step && withSource) {
        const auto b = line_.find_first_not_of(" \t");
        const auto e = line_.find_last_not_of(" \t\r");
        step.source.assign(line_.substr(b, e - b + 1));
    }
    return next;
}

ScenarioReader::Next ScenarioReader::check(std::string& error) {
    const Next next = read(scratch_, false, error);
    if (next == Next::Step) {
        checked_.kind = scratch_.kind;
        checked_.line = scratch_.line;
        checked_.log = scratch_.log;
        checked_.facility.clear();
        if (scratch_.kind == StepKind::Facility) {
            // The one text the check keeps: a scenario names its facility once, at its top.
            parseStep(Tokens(tokens_, tokenCount_), scratch_, true);
            checked_.facility = scratch_.text;
        }
    }
    return next;
}

ScenarioReader::Next ScenarioReader::read(Step& step, bool keepTexts, std::string& error) {
    while (nextLine(error)) {
        try {
            tokenize(line_);
            if (tokenCount_ == 0) {
                continue;
            }
            // The check keeps no texts, so it has none to clear: its step's kind, and a log
            // line's mode, are always set by the line.
            if (keepTexts) {
                clearStep(step);
            }
            parseStep(Tokens(tokens_, tokenCount_), step, keepTexts);
            step.line = static_cast<int>(lineNo_);
            return Next::Step;
        } catch (const LineError& e) {
            error = readError(file_, lineNo_, printable(e.what, 300));
            return Next::Bad;
        }
    }
    return failed_ ? Next::Failed : Next::End;
}

namespace {

// Reads every line, reporting the bad ones; each step's kind goes to use, with the whole step and
// its source when keep (else only checked).
template <class Use>
bool readWhole(ScenarioReader& reader, bool keep, std::optional<LogMode>& startupLog,
               std::vector<std::string>& errors, Use use) {
    const std::string& fileName = reader.file();
    try {
        Step kept;
        std::string error;
        std::size_t bad = 0;
        bool preamble = true; // only log and say lines so far
        for (;;) {
            const auto next = keep ? reader.next(kept, error) : reader.check(error);
            if (next == ScenarioReader::Next::End) {
                break;
            }
            if (next == ScenarioReader::Next::Failed) {
                errors.push_back(error);
                return false;
            }
            if (next == ScenarioReader::Next::Bad) {
                if (++bad <= scenarioErrorsShown) {
                    errors.push_back(error);
                }
                continue;
            }
            const StepKind kind = keep ? kept.kind : reader.checked().kind;
            if (kind == StepKind::Log && preamble) {
                startupLog = keep ? kept.log : reader.checked().log;
            }
            preamble = preamble && (kind == StepKind::Log || kind == StepKind::Say);
            use(kind, kept);
        }
        if (bad > scenarioErrorsShown) {
            errors.push_back(readError(
                fileName, std::to_string(bad - scenarioErrorsShown) + " more line" +
                              (bad - scenarioErrorsShown == 1 ? "" : "s") + " cannot be read"));
        }
        return bad == 0;
    } catch (const std::exception& e) {
        errors.push_back(readError(fileName, "cannot be read: " + printable(e.what(), 300)));
        return false;
    }
}

} // namespace

namespace {

bool openFile(ScenarioReader& reader, const std::filesystem::path& file,
              std::vector<std::string>& errors) {
    std::string error;
    if (!reader.open(file, error)) {
        errors.push_back(error);
        return false;
    }
    return true;
}

std::optional<Scenario> keepWhole(ScenarioReader& reader, std::vector<std::string>& errors) {
    Scenario scenario;
    scenario.file = reader.file();
    if (!readWhole(reader, true, scenario.startupLog, errors,
                   [&](StepKind, const Step& step) { scenario.steps.push_back(step); })) {
        return std::nullopt;
    }
    return scenario;
}

} // namespace

std::optional<Scenario> parseScenario(const std::string& text, const std::string& fileName,
                                      std::vector<std::string>& errors) {
    ScenarioReader reader;
    // The reader just views the text, which the caller's reference keeps alive through this call;
    // the returned steps own their strings.
    reader.openText(text, fileName);
    return keepWhole(reader, errors);
}

std::optional<Scenario> loadScenario(const std::filesystem::path& file,
                                     std::vector<std::string>& errors) {
    ScenarioReader reader;
    if (!openFile(reader, file, errors)) {
        return std::nullopt;
    }
    return keepWhole(reader, errors);
}

std::optional<ScenarioOutline> checkScenario(const std::filesystem::path& file,
                                             std::vector<std::string>& errors) {
    ScenarioReader reader;
    if (!openFile(reader, file, errors)) {
        return std::nullopt;
    }
    ScenarioOutline outline;
    outline.file = reader.file();
    if (!readWhole(reader, false, outline.startupLog, errors, [&](StepKind kind, const Step&) {
            ++outline.steps;
            outline.checksSent = outline.checksSent || checksSent(kind);
            if (kind == StepKind::Facility && outline.facility.empty()) {
                outline.facility = reader.checked().facility;
                outline.facilityLine = reader.checked().line;
            }
        })) {
        return std::nullopt;
    }
    return outline;
}

} // namespace panelhost
