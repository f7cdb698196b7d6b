// The scenario language: one step per line (the language is described in SCENARIOS.md beside
// this file). A scenario file is read as a stream, a line at a time: once to check every line
// before anything runs, then again as it runs, so that a run holds one step whatever the length
// of the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input_file.h"
#include "step.h"

namespace panelhost {

// What the check of a whole scenario tells before it runs.
struct ScenarioOutline {
    std::string file;
    std::size_t steps = 0;
    // From log lines before the first step: how the start-up traffic is shown.
    std::optional<LogMode> startupLog;
    bool checksSent = false; // it has expect sent or not-sent lines
    // From a facility line: the facility file the scenario is made for, as written, and its line.
    std::string facility;
    int facilityLine = 0;
};

// A scenario held whole, for a text in memory and for callers that keep the steps.
struct Scenario {
    std::string file;
    std::vector<Step> steps;
    std::optional<LogMode> startupLog;
};

// Bad lines reported one by one; past them one line counts the rest.
constexpr std::size_t scenarioErrorsShown = 20;

struct ScenarioToken; // a word of a line, as the reader splits it

// What the check of a line tells: its kind and line, a log line's mode, a facility line's file.
struct CheckedLine {
    StepKind kind = StepKind::Say;
    int line = 0;
    LogMode log = LogMode::Full;
    std::string facility;
};

// Reads the steps of a scenario one line at a time, from a file or from a text held by the
// caller, into a step of the caller's whose texts keep their storage from line to line.
class ScenarioReader {
public:
    ScenarioReader();
    ~ScenarioReader();
    ScenarioReader(const ScenarioReader&) = delete;
    ScenarioReader& operator=(const ScenarioReader&) = delete;

    // A regular file, refused as readInputFile refuses; false with error set.
    bool open(const std::filesystem::path& file, std::string& error);
    // A text that outlives the reader; fileName names it in messages.
    void openText(std::string_view text, std::string fileName);

    enum class Next {
        Step,   // the next step is in step
        Bad,    // the next line cannot be read: error says why, as "FILE:LINE: what"
        End,    // no more lines
        Failed, // the file could not be read on: error says why
    };
    // Without withSource the step's source is left empty.
    Next next(Step& step, std::string& error, bool withSource = true);
    // Checks the next line as next reads it, with the same messages, and keeps no step: only
    // what checked() tells of it.
    Next check(std::string& error);
    const CheckedLine& checked() const { return checked_; }

    const std::string& file() const { return file_; }

private:
    // The next line into line_; false at the end (or on a failure, with failed_ set).
    bool nextLine(std::string& error);
    void tokenize(std::string_view line);
    // The next step into step; its texts only when keepTexts.
    Next read(Step& step, bool keepTexts, std::string& error);

    std::string file_;
    InputStream input_;
    bool fromFile_ = false;
    std::string_view text_; // the text still to read, of openText
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0; // the bytes of buffer_ not yet read as lines
    bool atEnd_ = false;
    bool failed_ = false;
    std::string_view line_;
    std::size_t lineNo_ = 0;
    std::vector<ScenarioToken> tokens_; // the first tokenCount_ are the line's
    std::size_t tokenCount_ = 0;
    Step scratch_; // the check's: its texts are never set
    CheckedLine checked_;
};

// Checks every line of a scenario file without running it. On failure returns nothing and
// fills errors with "FILE:LINE: what", one per bad line up to scenarioErrorsShown, then "FILE: N
// more lines cannot be read". Echoed input is cut and its control bytes escaped.
std::optional<ScenarioOutline> checkScenario(const std::filesystem::path& file,
                                             std::vector<std::string>& errors);

// The whole scenario of a text or a file, with the same messages.
std::optional<Scenario> parseScenario(const std::string& text, const std::string& fileName,
                                      std::vector<std::string>& errors);
std::optional<Scenario> loadScenario(const std::filesystem::path& file,
                                     std::vector<std::string>& errors);

} // namespace panelhost
