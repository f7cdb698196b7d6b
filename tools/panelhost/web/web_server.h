// The HTTP side of the web view: the page's files, a stream of live changes per page
// (Server-Sent Events) and the requests a page makes, each run on the panel thread.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "event_hub.h"
#include "live_state.h"
#include "panel_loop.h"

namespace httplib {
class Server;
}

namespace panelhost::web {

bool isLoopbackName(const std::string& host);

class WebServer {
public:
    WebServer(Session& session, PanelLoop& loop, LiveState& live, EventHub& hub);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address; on success the port is taken and start() serves it.
    bool bind(const std::string& address, int port);
    void start();
    // Ends the streams and waits for the server threads.
    void stop();

private:
    void routes();

    Session& session_;
    PanelLoop& loop_;
    LiveState& live_;
    EventHub& hub_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    bool loopbackOnly_ = true;
};

} // namespace panelhost::web
