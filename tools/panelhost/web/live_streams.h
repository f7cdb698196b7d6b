// The pages' live streams (WebSocket, /live): each gets a snapshot, then every update the panel
// thread publishes, in order. A stream that falls behind loses its queued updates and gets a
// fresh snapshot instead; one whose peer answers nothing, pings included, is closed.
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

namespace panelhost::web {

class LiveStream;
using Message = std::shared_ptr<const std::string>;

struct StreamLimits {
    std::chrono::milliseconds handshake{5000};
    std::chrono::milliseconds idle{2000}; // no frame from the peer this long: it is gone
    std::size_t queued = 64;              // updates waiting before a fresh snapshot replaces them
    std::size_t incoming = 4096;          // the longest message a page may send (it sends none)
};

class LiveStreams : public std::enable_shared_from_this<LiveStreams> {
public:
    // Takes a snapshot on the panel thread and hands it to done there. Whatever was published
    // before it ran is in it.
    using SnapshotSource = std::function<void(std::function<void(std::string)> done)>;

    LiveStreams(boost::asio::any_io_executor server, SnapshotSource source, StreamLimits limits);

    // Any thread. An update follows every snapshot taken before it.
    void publish(std::string update);

    // The server thread: the request is a WebSocket upgrade already judged acceptable.
    void open(boost::beast::tcp_stream stream, Request upgrade, ConnectionLimits::Slot slot);
    // Closes every stream (going away).
    void closeAll();
    std::size_t size() const { return streams_.size(); }
    // The server thread: how many messages the streams have sent.
    std::uint64_t sentMessages() const { return sentMessages_; }

    // For the streams.
    void wantSnapshot(const std::shared_ptr<LiveStream>& stream);
    void closed(const std::shared_ptr<LiveStream>& stream);
    void sent() { ++sentMessages_; }
    const StreamLimits& limits() const { return limits_; }

private:
    void snapshotTaken(const Message& snapshot);

    boost::asio::any_io_executor server_;
    SnapshotSource source_;
    StreamLimits limits_;
    std::set<std::shared_ptr<LiveStream>> streams_;    // every open stream
    std::vector<std::shared_ptr<LiveStream>> waiting_; // for the snapshot being taken
    bool taking_ = false;
    std::uint64_t sentMessages_ = 0;
};

} // namespace panelhost::web
