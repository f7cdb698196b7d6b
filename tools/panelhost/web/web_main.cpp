// The calling thread, which loaded the panel, stays the one panel thread; the HTTP server runs
// beside it on a thread of its own.
#include "web_main.h"

#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "access.h"
#include "access_token.h"
#include "api.h"
#include "live_state.h"
#include "panel_loop.h"
#include "quote.h"
#include "scenario_player.h"
#include "stop_signal.h"
#include "token_file.h"
#include "web_server.h"

namespace {

using namespace panelhost::web;

// The brackets keep the colons of an IPv6 address apart from the one before the port: ::1 with
// port 8080 is shown as [::1]:8080.
std::string urlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Every stream and connection is a descriptor: take what the system allows.
void raiseDescriptorLimit() {
#if !defined(_WIN32)
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        // A process may raise its soft limit up to the hard one without special rights. If that
        // fails the old limit simply stays.
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
#endif
}

} // namespace

int webMain(panelhost::Session& session, const WebOptions& options) {
    std::string shownAddress = urlHost(options.address) + ":" + std::to_string(options.port);
    // What follows works on IP addresses, so the one name accepted is turned into its IPv4 address
    // here; messages go on showing localhost as it was typed.
    std::string literal = options.address == "localhost" ? "127.0.0.1" : options.address;
    auto bound = canonicalAddress(literal);
    if (!bound) {
        std::cerr << "panelhost: --web " << shownAddress
                  << ": the address must be an IP address (127.0.0.1, ::1, 0.0.0.0 ...)\n";
        return 2;
    }
    AccessPolicy policy;
    policy.port = options.port;
    policy.boundAddress = *bound;
    for (const auto& name : options.allowHosts) {
        auto host = parseHostHeader(name);
        // The port test alone would let name:80 through, so a colon anywhere refuses the entry as
        // well, and with it an IPv6 address.
        if (!host || host->port != 80 || name.find(':') != std::string::npos) {
            std::cerr << "panelhost: --allow-host " << name << ": expected a host name\n";
            return 2;
        }
        policy.allowedHosts.push_back(host->host);
    }
    const bool loopback = isLoopbackHost(*bound);
    auto sessionId = makeAccessToken(8);
    // Off loopback a token is needed whatever the options say; on loopback it is used when asked
    // for.
    const bool tokenNeeded = !loopback || options.token;

    raiseDescriptorLimit();
    LiveState live(session, sessionId ? *sessionId : std::to_string(std::time(nullptr)));
    WebServer server(policy);
    // Hands pending changes to the server together with a newly published state, and does nothing
    // when there are none. Both the loop and the api get it, and it holds live and server by
    // reference, so those must outlive its last call.
    auto flush = [&] {
        if (auto update = live.takeUpdate()) {
            server.publish(std::move(*update), live.publish());
        }
    };
    PanelLoop loop(session, flush);
    // The result is dropped on purpose: otherwise the first flush would send changes that the
    // snapshot published below already holds.
    live.takeUpdate(); // start-up is in the first snapshot
    // Before the server's thread starts, which then keeps the signals blocked.
    StopSignal stopSignal([&loop] { loop.stop(); });

    std::string why;
    // Bound before the token is looked up, since the token file is named after the port, and for
    // port 0 the real one is known only now.
    if (!server.bind(*bound, options.port, why)) {
        std::cerr << "panelhost: --web " << shownAddress << ": cannot listen there (" << why
                  << ")\n";
        return 2;
    }
    const int port = server.port(); // the one the system gave, for port 0
    shownAddress = urlHost(options.address) + ":" + std::to_string(port);
    // The token of this address survives the run, so that open pages take up the next one.
    std::filesystem::path tokenFile;
    if (tokenNeeded) {
        tokenFile = tokenFileFor(*bound, port);
        std::string why;
        std::optional<KeptToken> kept;
        if (!tokenFile.empty()) {
            kept = keptToken(tokenFile, options.newToken, why);
        }
        // keptToken sets why whenever it returns nothing, so an empty why here means there was no
        // path to keep a token at. That case goes on below; a refused file ends the start.
        if (!kept && !why.empty()) {
            std::cerr << "panelhost: --web: the token file " << tokenFile.string() << " " << why
                      << ": remove it, or start with --new-token to replace it\n";
            return 2;
        }
        if (!kept) {
            // No home to keep it in: a token for this run only.
            auto token = makeAccessToken();
            if (!token) {
                std::cerr << "panelhost: --web: no random numbers for the access token\n";
                return 2;
            }
            std::cerr << "panelhost: warning: no folder to keep the access token in (HOME is not "
                         "set): the pages of this run need a new address after a restart\n";
            kept = KeptToken{std::move(*token), true};
        }
        // The server was built from the policy before the token was known, so it gets the token
        // separately; the one put in policy is for the address printed below.
        server.setToken(kept->token);
        policy.token = kept->token;
    }
    Api api(session, loop, live, server.executor(), flush);
    std::optional<ScenarioPlayer> player;
    if (options.scenario) {
        player.emplace(session, *options.printer, live, loop, api, *options.scenario);
        player->announce();
        // Posted to the loop, so that the scenario plays on the panel thread whichever thread
        // calls this. Without a pace it is queued now and waits for loop.run. The lambdas hold
        // player by reference, which works because it lives until webMain returns.
        const auto play = [&loop, &player] { loop.post([&player] { player->play(); }); };
        if (options.scenario->pace) {
            server.onFirstLive(play); // nobody watches before a page is open
        } else {
            play();
        }
    }
    // Set before the server starts, so that the api already has a published state when the first
    // request comes.
    api.setPublished(live.publish());
    server.start(api);

    std::string url = "http://" + shownAddress + "/";
    const bool everywhere = *bound == "0.0.0.0" || *bound == "::";
    if (everywhere) {
        url = "http://" + urlHost(*bound == "::" ? "::1" : "127.0.0.1") + ":" +
              std::to_string(port) + "/";
    }
    if (!loopback) {
        std::cerr << "panelhost: warning: the web view on " << shownAddress
                  << " can be reached from other machines. Its access token keeps out whoever "
                     "does not have it, pages of other sites included; but the traffic is not "
                     "encrypted, so anyone who can watch the network can read the token and "
                     "everything the panel shows. Use it on a network you trust.\n";
    }
    if (options.scenario) {
        std::ostringstream pace;
        if (options.scenario->pace) {
            pace << "at " << *options.scenario->pace
                 << " times its own pace, from when a page is open";
        } else {
            pace << "as fast as it can";
        }
        std::cout << "panelhost: the page plays " << panelhost::printable(options.scenario->file)
                  << " " << pace.str() << std::endl;
    }
    std::cout << "panelhost: web view at " << url
              << (policy.token.empty() ? "" : "?token=" + policy.token) << " ("
              << (tokenFile.empty()
                      ? ""
                      : "the token is kept in " + tokenFile.string() + " for the next start here; ")
              << "Ctrl-C stops it)" << std::endl;
    if (everywhere) {
        std::cout << "panelhost: from another machine, use this machine's address in place of "
                  << urlHost(*bound == "::" ? "::1" : "127.0.0.1") << std::endl;
    }
    // Holds the calling thread until the loop is stopped, as the signal callback above does; what
    // follows is the shutdown.
    loop.run();

    // The order matters: the server stops before the readers, and the session is destroyed after
    // both, so that neither is still at work on it.
    server.stop();
    api.stopReaders();
    if (player && !player->played()) {
        std::cout << "panelhost: " << panelhost::printable(options.scenario->file)
                  << " was not played: no page was opened" << std::endl;
    }
    session.destroy();
    std::cout << "panelhost: web view stopped" << std::endl;
    // 1 stands for a scenario that did not pass, while the 2 returned above means the web view did
    // not start. Without a scenario the result is 0.
    return player && !player->passed() ? 1 : 0;
}
