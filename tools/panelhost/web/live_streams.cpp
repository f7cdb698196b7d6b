#include "live_streams.h"

#include <deque>

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace panelhost::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

class LiveStream : public std::enable_shared_from_this<LiveStream> {
public:
    LiveStream(beast::tcp_stream stream, ConnectionLimits::Slot slot,
               std::weak_ptr<LiveStreams> hub)
        : ws_(std::move(stream)), slot_(std::move(slot)), hub_(std::move(hub)) {}

    void accept(Request upgrade, const StreamLimits& limits) {
        // From here on the WebSocket's own timers watch the peer.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = limits.handshake;
        timeouts.idle_timeout = limits.idle;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        websocket::permessage_deflate deflate;
        deflate.server_enable = true;
        ws_.set_option(deflate);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "panelhost"); }));
        ws_.read_message_max(limits.incoming);
        ws_.text(true);
        ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                return self->end();
            }
            if (auto hub = self->hub_.lock()) {
                hub->wantSnapshot(self);
            }
            self->read();
        });
    }

    bool live() const { return live_ && !ended_; }

    void start(const Message& snapshot) {
        queue_.clear();
        queue_.push_back(snapshot);
        live_ = true;
        pump();
    }

    void deliver(const Message& update, std::size_t limit) {
        queue_.push_back(update);
        if (queue_.size() > limit) {
            // Too far behind to catch up by updates: start over from the state as it is.
            queue_.clear();
            live_ = false;
            if (auto hub = hub_.lock()) {
                hub->wantSnapshot(shared_from_this());
            }
            return;
        }
        pump();
    }

    void close() {
        ended_ = true;
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(1); // the closing handshake's too
        timeouts.idle_timeout = websocket::stream_base::none();
        ws_.set_option(timeouts);
        ws_.async_close(websocket::close_code::going_away,
                        [self = shared_from_this()](beast::error_code) {});
    }

private:
    void pump() {
        if (writing_ || queue_.empty() || ended_) {
            return;
        }
        writing_ = true;
        current_ = std::move(queue_.front());
        queue_.pop_front();
        ws_.async_write(net::buffer(*current_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->writing_ = false;
                            self->current_.reset();
                            if (ec) {
                                return self->end();
                            }
                            if (auto hub = self->hub_.lock()) {
                                hub->sent();
                            }
                            self->pump();
                        });
    }

    // Pages send nothing; reading keeps pings, pongs and the closing handshake going.
    void read() {
        ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->end();
            }
            self->incoming_.clear();
            self->read();
        });
    }

    void end() {
        if (auto hub = hub_.lock(); hub && !gone_) {
            gone_ = true;
            hub->closed(shared_from_this());
        }
        ended_ = true;
    }

    websocket::stream<beast::tcp_stream> ws_;
    ConnectionLimits::Slot slot_;
    std::weak_ptr<LiveStreams> hub_;
    beast::flat_buffer incoming_;
    std::deque<Message> queue_;
    Message current_;
    bool writing_ = false;
    bool live_ = false;
    bool ended_ = false;
    bool gone_ = false;
};

LiveStreams::LiveStreams(net::any_io_executor server, SnapshotSource source, StreamLimits limits)
    : server_(std::move(server)), source_(std::move(source)), limits_(limits) {}

void LiveStreams::publish(std::string update) {
    auto message = std::make_shared<const std::string>(std::move(update));
    net::post(server_, [self = shared_from_this(), message] {
        for (const auto& s : self->streams_) {
            if (s->live()) {
                s->deliver(message, self->limits_.queued);
            }
        }
    });
}

void LiveStreams::open(beast::tcp_stream stream, Request upgrade, ConnectionLimits::Slot slot) {
    auto s = std::make_shared<LiveStream>(std::move(stream), std::move(slot), weak_from_this());
    streams_.insert(s);
    s->accept(std::move(upgrade), limits_);
}

void LiveStreams::wantSnapshot(const std::shared_ptr<LiveStream>& stream) {
    waiting_.push_back(stream);
    if (taking_) {
        return; // the snapshot on its way is new enough: later updates follow it
    }
    taking_ = true;
    std::weak_ptr<LiveStreams> weak = weak_from_this();
    source_([weak, server = server_](std::string snapshot) {
        auto message = std::make_shared<const std::string>(std::move(snapshot));
        net::post(server, [weak, message] {
            if (auto self = weak.lock()) {
                self->snapshotTaken(message);
            }
        });
    });
}

void LiveStreams::snapshotTaken(const Message& snapshot) {
    taking_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& s : waiting) {
        if (streams_.count(s)) {
            s->start(snapshot);
        }
    }
}

void LiveStreams::closed(const std::shared_ptr<LiveStream>& stream) {
    streams_.erase(stream);
}

void LiveStreams::closeAll() {
    auto all = std::move(streams_);
    streams_.clear();
    waiting_.clear();
    for (const auto& s : all) {
        s->close();
    }
}

} // namespace panelhost::web
