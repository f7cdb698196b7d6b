// panelhost --web: the panels live in a browser. The calling thread, which loaded the panel,
// stays the one panel thread; the HTTP server runs beside it.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "event_hub.h"
#include "live_state.h"
#include "panel_loop.h"
#include "session.h"
#include "web_server.h"

namespace {

std::string urlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

} // namespace

int webMain(panelhost::Session& session, const std::string& address, int port) {
    using namespace panelhost::web;

    // Ctrl-C and SIGTERM end the loop from a thread of their own; every other thread, the
    // server's included, keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A page that goes away mid-write must not end the program.
    signal(SIGPIPE, SIG_IGN);

    EventHub hub;
    LiveState live(session);
    PanelLoop loop(session, [&] {
        if (auto update = live.takeUpdate()) {
            hub.publish(std::move(*update));
        }
    });
    live.takeUpdate(); // start-up is in the first snapshot

    WebServer server(session, loop, live, hub);
    if (!server.bind(address, port)) {
        std::cerr << "panelhost: --web " << urlHost(address) << ":" << port
                  << ": cannot listen there (address in use or not on this machine?)\n";
        return 2;
    }
    if (!isLoopbackName(address)) {
        std::cerr << "panelhost: warning: the web view on " << address
                  << " has no authentication: anyone who reaches it can press the panel's "
                     "buttons and set slots\n";
    }
    server.start();

    std::atomic<bool> signalled{false};
    std::thread signalWaiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        signalled = true;
        loop.stop();
    });

    std::cout << "panelhost: web view at http://" << urlHost(address) << ":" << port
              << "/ (Ctrl-C stops it)" << std::endl;
    loop.run();

    server.stop();
    if (!signalled) {
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
    }
    signalWaiter.join();

    session.destroy();
    std::cout << "panelhost: web view stopped" << std::endl;
    return 0;
}
