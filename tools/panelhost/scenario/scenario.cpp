#include "scenario.h"

#include <climits>
#include <sstream>

#include "host_command.h"
#include "input_file.h"
#include "quote.h"
#include "read_error.h"

namespace panelhost {
namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

struct LineError {
    std::string what;
};

[[noreturn]] void fail(std::string what) {
    throw LineError{std::move(what)};
}

// A word of the line as a message shows it.
std::string echo(const std::string& word) {
    return printable(word, 40);
}

// Words separated by blanks; "..." groups blanks, with \" and \\ inside; # starts a comment.
std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            break;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    t.text += line[i++];
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    t.text += d;
                }
            }
            if (!closed) {
                fail("a text that opens with \" has no closing \"");
            }
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                fail("a blank must follow the closing \" of a text");
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                t.text += line[i++];
            }
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

long long number(const Token& t, const char* what, long long min = INT_MIN,
                 long long max = INT_MAX) {
    const auto v = t.quoted ? std::nullopt : parsePlainDecimal(t.text, LLONG_MIN, LLONG_MAX);
    if (!v) {
        fail(std::string(what) + " must be a whole number, not '" + echo(t.text) + "'");
    }
    if (*v < min || *v > max) {
        fail(std::string(what) + " " + echo(t.text) + " is out of range");
    }
    return *v;
}

// A device by number where the word is one, else by name.
DeviceRef device(const Token& t) {
    DeviceRef d;
    if (!t.quoted && parsePlainDecimal(t.text, LLONG_MIN, LLONG_MAX)) {
        d.number = static_cast<int>(number(t, "a device number", 0));
    } else {
        d.name = t.text;
    }
    return d;
}

long long duration(const Token& t) {
    std::string s = t.text;
    long long scale = 1;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0) {
        s.resize(s.size() - 2);
    } else if (s.size() > 1 && s.back() == 's') {
        s.pop_back();
        scale = 1000;
    }
    return number({s, t.quoted}, "a duration (milliseconds, or with ms or s)", 0) * scale;
}

void count(const std::vector<Token>& t, std::size_t min, std::size_t max, const char* usage) {
    if (t.size() < min || t.size() > max) {
        fail(std::string("usage: ") + usage +
             (t.size() > max ? " (put a text with blanks in \"\")" : ""));
    }
}

Step parseStep(const std::vector<Token>& t) {
    Step s;
    const std::string& verb = t[0].text;
    if (t[0].quoted) {
        fail("a line must begin with a verb, not a text");
    }
    if (verb == "press") {
        count(t, 3, 4, "press PANEL CONTROL [VALUE]");
        s.kind = StepKind::Press;
        s.panel = t[1].text;
        s.control = t[2].text;
        s.hasText = t.size() == 4;
        s.text = s.hasText ? t[3].text : "";
    } else if (verb == "parent") {
        count(t, 2, 2, "parent COMMAND");
        s.kind = StepKind::Parent;
        s.text = t[1].text;
    } else if (verb == "set") {
        count(t, 4, 4, "set DEVICE SLOT TEXT");
        s.kind = StepKind::Set;
        s.device = device(t[1]);
        s.slot = static_cast<int>(number(t[2], "a slot"));
        s.text = t[3].text;
    } else if (verb == "advance") {
        count(t, 2, 2, "advance DURATION");
        s.kind = StepKind::Advance;
        s.ms = duration(t[1]);
    } else if (verb == "show") {
        count(t, 1, 3, "show [PANEL] [full]");
        s.kind = StepKind::Show;
        for (std::size_t i = 1; i < t.size(); ++i) {
            if (t[i].text == "full" && !t[i].quoted) {
                s.fullLists = true;
            } else if (s.panel.empty()) {
                s.panel = t[i].text;
            } else {
                fail("usage: show [PANEL] [full]");
            }
        }
    } else if (verb == "say") {
        s.kind = StepKind::Say;
        for (std::size_t i = 1; i < t.size(); ++i) {
            s.text += (i > 1 ? " " : "") + t[i].text;
        }
    } else if (verb == "log") {
        count(t, 2, 2, "log full|brief|off");
        s.kind = StepKind::Log;
        if (t[1].text == "full") {
            s.log = LogMode::Full;
        } else if (t[1].text == "brief") {
            s.log = LogMode::Brief;
        } else if (t[1].text == "off") {
            s.log = LogMode::Off;
        } else {
            fail("usage: log full|brief|off");
        }
    } else if (verb == "expect") {
        if (t.size() < 2) {
            fail("usage: expect slot|control|sent|not-sent|reply|shown|hidden|timer ...");
        }
        const std::string& what = t[1].text;
        if (what == "slot") {
            count(t, 5, 5, "expect slot DEVICE SLOT TEXT");
            s.kind = StepKind::ExpectSlot;
            s.device = device(t[2]);
            s.slot = static_cast<int>(number(t[3], "a slot"));
            s.text = t[4].text;
        } else if (what == "control") {
            count(t, 6, 6, "expect control PANEL CONTROL PROPERTY TEXT");
            s.kind = StepKind::ExpectControl;
            s.panel = t[2].text;
            s.control = t[3].text;
            s.property = t[4].text;
            s.text = t[5].text;
        } else if (what == "sent" || what == "not-sent") {
            count(t, 3, 3, "expect sent|not-sent COMMAND");
            s.kind = what == "sent" ? StepKind::ExpectSent : StepKind::ExpectNotSent;
            s.text = t[2].text;
        } else if (what == "reply") {
            count(t, 3, 3, "expect reply TEXT|none");
            s.kind = StepKind::ExpectReply;
            s.hasText = t[2].quoted || t[2].text != "none";
            s.text = t[2].text;
        } else if (what == "shown" || what == "hidden") {
            count(t, 3, 3, "expect shown|hidden PANEL");
            s.kind = what == "shown" ? StepKind::ExpectShown : StepKind::ExpectHidden;
            s.panel = t[2].text;
        } else if (what == "timer") {
            count(t, 4, 5, "expect timer ID running [PERIOD] | expect timer ID stopped");
            s.kind = StepKind::ExpectTimer;
            s.timer = static_cast<int>(number(t[2], "a timer id"));
            if (t[3].text == "running") {
                s.running = true;
                s.period = t.size() == 5 ? static_cast<int>(number(t[4], "a period", 1)) : 0;
            } else if (t[3].text == "stopped" && t.size() == 4) {
                s.running = false;
            } else {
                fail("usage: expect timer ID running [PERIOD] | expect timer ID stopped");
            }
        } else {
            fail("unknown expectation '" + echo(what) +
                 "' (slot, control, sent, not-sent, reply, shown, hidden, timer)");
        }
    } else {
        fail("unknown verb '" + echo(verb) +
             "' (press, parent, set, advance, show, say, log, expect)");
    }
    return s;
}

} // namespace

bool isAction(StepKind kind) {
    return kind == StepKind::Press || kind == StepKind::Parent || kind == StepKind::Set ||
           kind == StepKind::Advance;
}

namespace {

std::optional<Scenario> readScenario(const std::string& text, const std::string& fileName,
                                     std::vector<std::string>& errors) {
    Scenario scenario;
    scenario.file = fileName;
    std::istringstream in(text);
    std::string line;
    std::size_t lineNo = 0;
    std::size_t bad = 0;
    bool preamble = true; // only log and say lines so far
    while (std::getline(in, line)) {
        ++lineNo;
        try {
            auto tokens = tokenize(line);
            if (tokens.empty()) {
                continue;
            }
            Step step = parseStep(tokens);
            step.line = static_cast<int>(lineNo);
            auto b = line.find_first_not_of(" \t");
            auto e = line.find_last_not_of(" \t\r");
            step.source = line.substr(b, e - b + 1);
            if (step.kind == StepKind::Log && preamble) {
                scenario.startupLog = step.log;
            }
            preamble = preamble && (step.kind == StepKind::Log || step.kind == StepKind::Say);
            scenario.steps.push_back(std::move(step));
        } catch (const LineError& e) {
            if (++bad <= scenarioErrorsShown) {
                errors.push_back(readError(fileName, lineNo, printable(e.what, 300)));
            }
        }
    }
    if (bad > scenarioErrorsShown) {
        errors.push_back(readError(
            fileName, std::to_string(bad - scenarioErrorsShown) + " more line" +
                          (bad - scenarioErrorsShown == 1 ? "" : "s") + " cannot be read"));
    }
    if (bad > 0) {
        return std::nullopt;
    }
    return scenario;
}

} // namespace

std::optional<Scenario> parseScenario(const std::string& text, const std::string& fileName,
                                      std::vector<std::string>& errors) {
    try {
        return readScenario(text, fileName, errors);
    } catch (const std::exception& e) {
        errors.push_back(readError(fileName, "cannot be read: " + printable(e.what(), 300)));
        return std::nullopt;
    }
}

std::optional<Scenario> loadScenario(const std::filesystem::path& file,
                                     std::vector<std::string>& errors) {
    std::string error;
    const auto text = readInputFile(file, "the scenario file", error);
    if (!text) {
        errors.push_back(error);
        return std::nullopt;
    }
    return parseScenario(*text, file.string(), errors);
}

} // namespace panelhost
