// The web view's routes: the page's files and the JSON requests a page makes. Everything that
// reads or changes the session runs as a job on the panel thread; the answer goes back to the
// server thread.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "http_message.h"
#include "live_state.h"
#include "panel_loop.h"
#include "request_target.h"

namespace panelhost::web {

class Api {
public:
    // Called on the server thread, exactly once unless the panel thread stopped first.
    using Reply = std::function<void(Response)>;

    // flush publishes the changes not yet sent, on the panel thread.
    Api(Session& session, PanelLoop& loop, LiveState& live, boost::asio::any_io_executor server,
        std::function<void()> flush);

    // A request that passed the server's checks (Host, Origin, token, size).
    void handle(Request request, const RequestTarget& target, Reply reply);

    // A snapshot for a new or lagging stream: what the panel thread has published so far is in it.
    void snapshot(std::function<void(std::string)> done);

private:
    // Runs job on the panel thread and replies with its response on the server thread.
    void onPanel(std::function<Response()> job, unsigned version, bool keepAlive, Reply reply);

    Session& session_;
    PanelLoop& loop_;
    LiveState& live_;
    boost::asio::any_io_executor server_;
    std::function<void()> flush_;
};

// The longest slot text taken: the longest a panel writes to a slot.
constexpr std::size_t slotTextLimit = 256;

} // namespace panelhost::web
