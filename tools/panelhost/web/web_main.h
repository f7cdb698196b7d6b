// panelhost --web: the panels live in a browser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scenario_player.h"
#include "session.h"
#include "traffic_printer.h"

struct WebOptions {
    std::string address = "127.0.0.1";
    int port = 8080;
    bool token = false;                  // require the access token on loopback too
    bool newToken = false;               // a new token, in place of the one kept for this address
    std::vector<std::string> allowHosts; // names the page may be reached by
    // A scenario played while the page is served, and the printer of its traffic.
    std::optional<panelhost::web::ScenarioPlay> scenario;
    panelhost::TrafficPrinter* printer = nullptr;
};

// Serves until Ctrl-C or SIGTERM; destroys the script object at the end. The exit status: 1 when
// a scenario was played and did not pass.
int webMain(panelhost::Session& session, const WebOptions& options);
