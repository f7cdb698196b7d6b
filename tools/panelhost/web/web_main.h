// panelhost --web: the panels live in a browser.
#pragma once

#include <string>
#include <vector>

#include "session.h"

struct WebOptions {
    std::string address = "127.0.0.1";
    int port = 8080;
    bool token = false;                  // require the access token on loopback too
    bool newToken = false;               // a new token, in place of the one kept for this address
    std::vector<std::string> allowHosts; // names the page may be reached by
};

// Serves until Ctrl-C or SIGTERM; destroys the script object at the end. The exit status.
int webMain(panelhost::Session& session, const WebOptions& options);
