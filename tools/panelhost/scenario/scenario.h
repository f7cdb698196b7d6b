// The scenario language: one step per line, read whole before anything runs (the language is
// described in tools/panelhost/SCENARIOS.md).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace panelhost {

enum class LogMode { Full, Brief, Off };

enum class StepKind {
    Press,
    Parent,
    Set,
    Advance,
    Show,
    Say,
    Log,
    ExpectSlot,
    ExpectControl,
    ExpectSent,
    ExpectNotSent,
    ExpectReply,
    ExpectShown,
    ExpectHidden,
    ExpectTimer,
};

// A device by number, or by name when name is not empty.
struct DeviceRef {
    int number = 0;
    std::string name;
};

struct Step {
    StepKind kind = StepKind::Say;
    int line = 0;
    std::string source;     // the line as written, for messages
    std::string panel;      // Press, Show (empty: every shown panel), ExpectControl, ExpectShown...
    std::string control;    // Press, ExpectControl
    std::string property;   // ExpectControl
    std::string text;       // Press value, Parent command, Set / expected text, Say
    bool hasText = false;   // Press: a value was given; ExpectReply: false means a null reply
    DeviceRef device;       // Set, ExpectSlot
    int slot = 0;           // Set, ExpectSlot
    long long ms = 0;       // Advance
    bool fullLists = false; // Show
    LogMode log = LogMode::Full; // Log
    int timer = 0;               // ExpectTimer
    bool running = false;        // ExpectTimer
    int period = 0;              // ExpectTimer: 0 for any period
};

struct Scenario {
    std::string file;
    std::vector<Step> steps;
    // From log lines before the first step: how the start-up traffic is shown.
    std::optional<LogMode> startupLog;
};

// Bad lines reported one by one; past them one line counts the rest.
constexpr std::size_t scenarioErrorsShown = 20;

// Reads a scenario. On failure returns nothing and fills errors with "FILE:LINE: what", one per
// bad line up to scenarioErrorsShown, then "FILE: N more lines cannot be read". Echoed input is
// cut and its control bytes escaped.
std::optional<Scenario> parseScenario(const std::string& text, const std::string& fileName,
                                      std::vector<std::string>& errors);
std::optional<Scenario> loadScenario(const std::filesystem::path& file,
                                     std::vector<std::string>& errors);

bool isAction(StepKind kind);

} // namespace panelhost
