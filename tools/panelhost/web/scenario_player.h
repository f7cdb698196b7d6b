// A scenario played while the page is served: run by the scenario runner, a step at a time on the
// panel thread, as fast as it can or at the pace of its own times (its advance lines take their
// time on the wall clock, the ticks on the way falling due as they would). What it does reaches
// the pages as any action does, and with it the step being run and, at the end, the verdict.
// While it plays the pages' own actions are refused: its checks are about what it did.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "api.h"
#include "live_state.h"
#include "panel_loop.h"
#include "runner.h"
#include "session.h"
#include "traffic_printer.h"

namespace panelhost::web {

struct ScenarioPlay {
    std::string file;
    std::size_t steps = 0; // as the check of the whole file counted them
    // How many times faster than its own times it plays; nothing for as fast as it can.
    std::optional<double> pace;
    RunOptions run; // echo, strictness, ... as a run on the terminal has them
};

class ScenarioPlayer {
public:
    ScenarioPlayer(Session& session, TrafficPrinter& printer, LiveState& live, PanelLoop& loop,
                   Api& api, ScenarioPlay play);

    // The page's view before it plays: waiting for a page to be open (paced) or to start.
    void announce();
    // On the panel thread, as a job of its loop: plays the scenario to its end, or until the loop
    // stops (Ctrl-C), then gives the clock back to real time.
    void play();
    // Whether it played to its end and passed (false before it has).
    bool passed() const { return passed_; }
    bool played() const { return played_; }

private:
    void show(const char* state);
    void takeFailures(); // what the runner reported since, to the terminal and the page
    void pacedAdvance(std::int64_t ms);

    Session& session_;
    TrafficPrinter& printer_;
    LiveState& live_;
    PanelLoop& loop_;
    Api& api_;
    ScenarioPlay play_;
    std::ostringstream failuresOut_; // the runner's failure lines, as it writes them
    std::vector<std::string> failures_;
    std::size_t stepsRun_ = 0;
    int lastLine_ = 0;
    std::string lastSource_;
    std::string summary_;
    bool passed_ = false;
    bool played_ = false;
};

} // namespace panelhost::web
