/*
 * Plays a scenario on the panel thread and keeps the page informed of it. play() gives the runner
 * a callback for each step, which gathers failures, shows the step and lets the loop work, and,
 * when paced, a second one that spreads clock advances over wall time. Both wait in
 * loop_.runUntil(), whose false means a stop. Failure lines pass from failuresOut_ through
 * takeFailures() into failures_, so that call comes before show() wherever new lines may be
 * pending.
 */
#include "scenario_player.h"

#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "quote.h"

namespace panelhost::web {

using nlohmann::json;

namespace {

// Failure lines the page lists; the runner itself reports the first 20 and counts the rest.
constexpr std::size_t failuresShown = 21;

} // namespace

ScenarioPlayer::ScenarioPlayer(Session& session, TrafficPrinter& printer, LiveState& live,
                               PanelLoop& loop, Api& api, ScenarioPlay play)
    : session_(session), printer_(printer), live_(live), loop_(loop), api_(api),
      play_(std::move(play)) {}

void ScenarioPlayer::show(const char* state) {
    json failures = json::array();
    for (const auto& f : failures_) {
        failures.push_back(f);
    }
    json j{{"file", printable(play_.file)},
           {"steps", play_.steps},
           {"run", stepsRun_},
           {"pace", play_.pace ? json(*play_.pace) : json(nullptr)},
           {"state", state},
           {"failures", std::move(failures)},
           {"summary", summary_}};
    // lastLine_ stays 0 until the first step, so an announcement, or a file that did not open,
    // carries no "step".
    if (lastLine_ > 0) {
        j["step"] = {{"line", lastLine_}, {"source", printable(lastSource_, 200)}};
    }
    live_.scenarioChanged(j);
}

void ScenarioPlayer::announce() {
    show(play_.pace ? "waiting" : "starting");
}

void ScenarioPlayer::takeFailures() {
    std::istringstream lines(failuresOut_.str());
    // Emptied once copied, or the next call would report the same lines again.
    failuresOut_.str({});
    for (std::string line; std::getline(lines, line);) {
        std::cerr << line << "\n";
        if (failures_.size() < failuresShown) {
            failures_.push_back(line);
        }
    }
}

// At pace 2, an advance of 1000 ms with a tick due after 400 waits until 200 ms of wall time,
// moves the clock by 400, then waits until 500 ms and moves it by 600.
void ScenarioPlayer::pacedAdvance(std::int64_t ms) {
    using clock = std::chrono::steady_clock;
    const std::int64_t from = session_.now();
    const std::int64_t to = from + ms;
    const auto started = clock::now();
    const double pace = *play_.pace;
    // Reckoned from the start of the advance, so a late wake-up does not add to the later waits.
    const auto wallAt = [&](std::int64_t t) {
        return started + std::chrono::duration_cast<clock::duration>(
                             std::chrono::duration<double, std::milli>((t - from) / pace));
    };
    while (session_.now() < to) {
        // To the next tick on the way (each delivered when its time comes), or to the end.
        const auto due = session_.nextTimerDue();
        // A timer due now or earlier is passed over: a step to it would not move the clock
        // forward.
        const std::int64_t next = due && *due > session_.now() && *due < to ? *due : to;
        if (!loop_.runUntil(wallAt(next))) {
            return; // stopped: the clock stays where it got to
        }
        session_.advanceClock(next - session_.now());
    }
}

void ScenarioPlayer::play() {
    api_.holdActions(true);
    RunOptions options = play_.run;
    options.beforeStep = [this](const Step& s) {
        takeFailures();
        lastLine_ = s.line;
        lastSource_ = s.source;
        show("running");
        // The pages see the step, and what the steps before it did, once a frame.
        if (!loop_.runUntil(std::chrono::steady_clock::now())) {
            // Returns before the count goes up, so stepsRun_ leaves out a step that lastLine_
            // already names.
            return false;
        }
        ++stepsRun_;
        return true;
    };
    if (play_.pace) {
        options.advance = [this](std::int64_t ms) { pacedAdvance(ms); };
    }
    RunResult result;
    ScenarioReader reader;
    std::string error;
    if (reader.open(play_.file, error)) {
        ScenarioRunner runner(session_, printer_, std::cout, failuresOut_, options);
        result = runner.run(reader);
    } else {
        // Written where the runner writes its own failures, so the error reaches both terminal and
        // page.
        failuresOut_ << error << "\n";
        result.failures = 1;
    }
    // No further step follows to collect what the last one reported.
    takeFailures();
    const ProblemCounts counts = session_.problemCounts();
    // A host error fails any play, a host warning only a strict one.
    passed_ = result.passed(play_.run.strict) && counts.errors == 0 &&
              (!play_.run.strict || counts.warnings == 0);
    summary_ = printable(play_.file) + ": " + std::to_string(result.steps) + " lines, " +
               std::to_string(result.failures) + " failed, " + std::to_string(counts.errors) +
               " host errors, " + std::to_string(counts.warnings) + " warnings" +
               (result.stopped ? " (stopped before its end)" : "");
    played_ = true;
    std::cout << summary_ << std::endl;
    show(result.stopped ? "stopped" : passed_ ? "passed" : "failed");
    api_.holdActions(false);
    loop_.restartRealTime();
}

} // namespace panelhost::web
