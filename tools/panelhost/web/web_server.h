// The HTTP side of the web view, on one event-loop thread (Boost.Beast on Asio): the page and
// its requests, and a WebSocket stream of live changes per page. Every connection is bounded in
// time and size, and counted against its client address.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "access.h"
#include "api.h"
#include "connection_limits.h"
#include "live_streams.h"
#include "published_state.h"

namespace panelhost::web {

struct ServerLimits {
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    // A whole request header within this, from the connection's start or the previous answer;
    // then its body within bodyTime; an answer written within writeTime.
    std::chrono::milliseconds headerTime{5000};
    std::chrono::milliseconds bodyTime{5000};
    std::chrono::milliseconds writeTime{10000};
    // Where the token is needed, a connection that has not shown it has this long for its
    // request header, one answer, and a place in the small pool.
    std::chrono::milliseconds unprovenTime{2000};
    PoolLimits proven{128, 2048};
    PoolLimits unproven{16, 256};
    StreamLimits stream;
};

class WebServer {
public:
    WebServer(AccessPolicy policy, ServerLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The server thread's executor: answers and stream updates are posted to it.
    boost::asio::any_io_executor executor();
    // Binds the address; on success the port is taken and start() serves it. Sets why if not.
    // Port 0 takes a free one, which port() then tells and the access policy checks.
    bool bind(const std::string& address, int port, std::string& why);
    int port() const;
    // The access token every request must show from here on (before start()).
    void setToken(std::string token);
    // Called once, on the server thread, when the first page's stream is live (before start()).
    void onFirstLive(std::function<void()> first);
    // Serves on a thread of its own; requests go to api, streams take snapshots from it.
    void start(Api& api);
    // Any thread: the update goes to every stream, and the reads are served from state from then
    // on.
    void publish(std::string update, std::shared_ptr<const PublishedState> state);
    // Closes the streams and connections and waits for the server thread.
    void stop();

    struct State; // the server thread's: connections, streams, limits

private:
    boost::asio::io_context io_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace panelhost::web
