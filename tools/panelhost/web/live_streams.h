// The pages' live streams (WebSocket, /live): each gets a snapshot, then every update the panel
// thread publishes, in order, each made into a frame once for all of them. A stream that falls
// behind loses its queued updates and gets a fresh snapshot instead; one whose peer answers
// nothing, pings included, is closed, and so is one whose peer does not take a message in time.
// Where the access token is needed and the upgrade did not show it, the page's first message must
// carry it ({"token": "..."}) within a short time. A page may send its presses on the stream
// ({"id": N, "press": {...}}): each is answered on it
// ({"type": "answer", "id": N, ...}) before the next is read, a way shorter than a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "connection_limits.h"
#include "http_message.h"
#include "stream_frame.h"

namespace panelhost::web {

class LiveStream;

struct StreamLimits {
    std::chrono::milliseconds handshake{5000};
    std::chrono::milliseconds hello{2000}; // the token's message, where one is needed
    std::chrono::milliseconds idle{2000};  // no frame from the peer this long: it is gone
    // A message not taken by the peer within this is the end of the stream, whatever else the
    // peer sends: a page that does not read holds nothing for long.
    std::chrono::milliseconds write{10000};
    // Updates waiting before a fresh snapshot replaces them; answers waiting before the stream
    // is cut (its peer sends but does not read).
    std::size_t queued = 64;
    std::size_t incoming = 4096;           // the longest message a page may send
};

class LiveStreams : public std::enable_shared_from_this<LiveStreams> {
public:
    // Takes a snapshot of what was published before the call (on the server thread) and hands
    // it to done on a thread of its own.
    using SnapshotSource = std::function<void(std::function<void(std::string)> done)>;
    // Runs a message a page sent (a JSON text) and hands the answer to done, on the server thread.
    using MessageHandler =
        std::function<void(const std::string& text, std::function<void(std::string)> done)>;

    // token: the access token a stream's first message must carry when its upgrade did not.
    LiveStreams(boost::asio::any_io_executor server, SnapshotSource source, MessageHandler handler,
                StreamLimits limits, std::string token);

    // The server thread. An update follows every snapshot taken before it.
    void publish(std::string update);

    // The server thread: the request is a WebSocket upgrade already judged acceptable; proven
    // when it showed the token or none is needed.
    void open(boost::beast::tcp_stream stream, Request upgrade, ConnectionLimits::Slot slot,
              bool proven);
    // Called once, when a stream first has its snapshot.
    void onFirstLive(std::function<void()> first) { firstLive_ = std::move(first); }
    // Closes every stream (going away).
    void closeAll();
    std::size_t size() const { return streams_.size(); }

    // For the streams.
    void wantSnapshot(const std::shared_ptr<LiveStream>& stream);
    void closed(const std::shared_ptr<LiveStream>& stream);
    const StreamLimits& limits() const { return limits_; }
    const std::string& token() const { return token_; }
    const MessageHandler& handler() const { return handler_; }

private:
    void takeSnapshot();
    void snapshotTaken(const Message& snapshot);

    boost::asio::any_io_executor server_;
    SnapshotSource source_;
    MessageHandler handler_;
    StreamLimits limits_;
    std::string token_;
    std::set<std::shared_ptr<LiveStream>> streams_;    // every open stream
    std::vector<std::shared_ptr<LiveStream>> waiting_; // for the snapshot being taken
    std::vector<Message> since_; // updates published since the snapshot being taken was asked for
    std::function<void()> firstLive_;
    bool taking_ = false;
    bool stale_ = false; // more came since the snapshot was asked for than a stream may queue
};

} // namespace panelhost::web
