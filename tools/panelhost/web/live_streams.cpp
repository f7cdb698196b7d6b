#include "live_streams.h"

#include <deque>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "access.h"
#include "access_token.h"

namespace panelhost::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

class LiveStream : public std::enable_shared_from_this<LiveStream> {
public:
    LiveStream(beast::tcp_stream stream, ConnectionLimits::Slot slot,
               std::weak_ptr<LiveStreams> hub)
        : ws_(std::move(stream)), hello_(ws_.get_executor()), deadline_(ws_.get_executor()),
          slot_(std::move(slot)), hub_(std::move(hub)) {}

    void accept(Request upgrade, const StreamLimits& limits, bool proven) {
        writeTime_ = limits.write;
        queueLimit_ = limits.queued;
        // From here on the WebSocket's own timers watch the peer.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = limits.handshake;
        timeouts.idle_timeout = limits.idle;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        // A page's stream offers its protocol (and the token beside it): the answer names the
        // protocol alone, as a browser requires.
        const bool named =
            offersProtocol(upgrade[http::field::sec_websocket_protocol], streamProtocol);
        ws_.set_option(websocket::stream_base::decorator([named](websocket::response_type& res) {
            res.set(http::field::server, "panelhost");
            if (named) {
                res.set(http::field::sec_websocket_protocol, streamProtocol);
            }
        }));
        ws_.read_message_max(limits.incoming);
        std::weak_ptr<LiveStream> weak = weak_from_this();
        slot_.onEvict([weak, executor = ws_.get_executor()] {
            net::post(executor, [weak] {
                if (auto self = weak.lock()) {
                    self->drop();
                }
            });
        });
        ws_.async_accept(upgrade, [self = shared_from_this(), proven,
                                   hello = limits.hello](beast::error_code ec) {
            if (ec) {
                return self->end();
            }
            if (proven) {
                self->welcome();
            } else {
                self->slot_.answering(false); // answered: now it must show the token in time
                self->awaitToken(hello);
            }
        });
    }

    // False between opening and the first snapshot, and again while a lagging stream waits for a
    // new one. Updates passed over in that time are covered by the snapshot to come.
    bool live() const { return live_ && !ended_; }

    void start(const Message& snapshot, const std::vector<Message>& since) {
        queue_.clear();
        queue_.push_back(snapshot);
        queue_.insert(queue_.end(), since.begin(), since.end());
        live_ = true;
        pump();
    }

    void deliver(const Message& update, std::size_t limit) {
        queue_.push_back(update);
        // Counts the waiting frames, not the one being written: with a limit of 8, the ninth
        // waiting frame empties the queue. live_ then stays false until start, so no update can
        // slip in ahead of the snapshot.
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
        hello_.cancel();
        deadline_.cancel();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(1); // the closing handshake's too
        timeouts.idle_timeout = websocket::stream_base::none();
        ws_.set_option(timeouts);
        ws_.async_close(websocket::close_code::going_away,
                        [self = shared_from_this()](beast::error_code) {});
    }

private:
    // Reading starts without waiting for the snapshot, so a request may be answered before the
    // page has its first state.
    void welcome() {
        if (auto hub = hub_.lock()) {
            hub->wantSnapshot(shared_from_this());
        }
        read();
    }

    // The page's first message carries the token; nothing else is read before it.
    void awaitToken(std::chrono::milliseconds within) {
        hello_.expires_after(within);
        hello_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            // The timer may have run out just before the read cancelled it; its handler then
            // arrives without an error, and proven_ keeps it from cutting a page that did send its
            // token.
            if (!ec && self && !self->proven_) {
                self->drop();
            }
        });
        ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->hello_.cancel();
            if (ec) {
                return self->end();
            }
            const auto hub = self->hub_.lock();
            // With exceptions off, broken JSON gives a discarded value, which is not an object and
            // so ends in refuse like a missing or wrong token.
            const auto j = nlohmann::json::parse(beast::buffers_to_string(self->incoming_.data()),
                                                 nullptr, false);
            self->incoming_.clear();
            const auto token = j.is_object() ? j.find("token") : j.end();
            const bool right = hub && token != j.end() && token->is_string() &&
                               sameToken(token->template get<std::string>(), hub->token());
            // prove() is reached only with the right token, and it can still say no, which refuses
            // the page as well.
            if (!right || !self->slot_.prove()) {
                return self->refuse();
            }
            self->proven_ = true;
            self->welcome();
        });
    }

    void refuse() {
        // Set first, so that pump starts no write after the close frame. The hub hears of it only
        // when the close has finished.
        ended_ = true;
        ws_.async_close(websocket::close_reason(websocket::close_code::policy_error,
                                                "this web view needs its access token"),
                        [self = shared_from_this()](beast::error_code) { self->end(); });
    }

    // Cut at once, no closing handshake: a peer that showed nothing in time, lost its place or
    // does not read. The write it holds up goes first (Windows closes nothing while one waits),
    // and what it did not take is dropped, not kept for it (an abortive close).
    void drop() {
        deadline_.cancel();
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        socket.cancel(ec);
        socket.set_option(net::socket_base::linger(true, 0), ec);
        socket.close(ec);
        end();
    }

    void pump() {
        auto& queue = answers_.empty() ? queue_ : answers_;
        if (writing_ || queue.empty() || ended_) {
            return;
        }
        writing_ = true;
        current_ = std::move(queue.front());
        queue.pop_front();
        ws_.binary(current_->binary);
        // Pings answered or not: a peer that takes nothing within the time is cut.
        deadline_.expires_after(writeTime_);
        deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            if (!ec && self && self->writing_) {
                self->drop();
            }
        });
        ws_.async_write(net::buffer(current_->bytes),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->writing_ = false;
                            self->deadline_.cancel();
                            self->current_.reset();
                            if (ec) {
                                return self->end();
                            }
                            self->pump();
                        });
    }

    // Reading keeps pings, pongs and the closing handshake going; a message is a page's request,
    // and the next is read once it is answered.
    void read() {
        ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->end();
            }
            std::string text = beast::buffers_to_string(self->incoming_.data());
            // A read appends to the buffer, so without this the next request would begin with the
            // previous one.
            self->incoming_.clear();
            const auto hub = self->hub_.lock();
            if (!hub || !hub->handler()) {
                return self->read();
            }
            std::weak_ptr<LiveStream> weak = self;
            // The handler must call back once, and on the stream's executor. Without the call
            // nothing more is read from this page; a second call would start a read while one is
            // pending, which Beast does not allow. The weak pointer covers an answer that comes
            // after the page has gone.
            hub->handler()(text, [weak](std::string answer) {
                if (auto s = weak.lock()) {
                    s->answer(std::move(answer));
                    s->read();
                }
            });
        });
    }

    // An answer goes in order with the updates, ahead of those still queued: it is the page's own.
    void answer(std::string text) {
        if (ended_) {
            return;
        }
        if (answers_.size() >= queueLimit_) {
            return drop(); // it sends and sends and takes none of the answers
        }
        auto frame = std::make_shared<StreamFrame>();
        frame->bytes = std::move(text);
        answers_.push_back(std::move(frame));
        pump();
    }

    // Reached from several handlers, but reports to the hub once. The hub then drops its
    // reference, so the caller must hold one of its own: ended_ is written after that.
    void end() {
        if (auto hub = hub_.lock(); hub && !gone_) {
            gone_ = true;
            hub->closed(shared_from_this());
        }
        ended_ = true;
    }

    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer hello_;
    net::steady_timer deadline_; // of the message being written
    std::chrono::milliseconds writeTime_{};
    std::size_t queueLimit_ = 0;
    ConnectionLimits::Slot slot_;
    std::weak_ptr<LiveStreams> hub_;
    beast::flat_buffer incoming_;
    std::deque<Message> queue_;   // snapshot and updates
    std::deque<Message> answers_; // answers to the page's requests: never dropped for a snapshot
    Message current_;
    bool writing_ = false;
    bool live_ = false;
    bool ended_ = false;
    bool gone_ = false;
    bool proven_ = false;
};

LiveStreams::LiveStreams(net::any_io_executor server, SnapshotSource source, MessageHandler handler,
                         StreamLimits limits, std::string token)
    : server_(std::move(server)), source_(std::move(source)), handler_(std::move(handler)),
      limits_(limits), token_(std::move(token)) {}

void LiveStreams::publish(std::string update) {
    if (streams_.empty()) {
        return;
    }
    // Made into a frame once, for every stream.
    const Message message = makeFrame(std::move(update));
    for (const auto& s : streams_) {
        if (s->live()) {
            s->deliver(message, limits_.queued);
        }
    }
    if (taking_ && !stale_) {
        // The snapshot on its way was taken before this: its streams get this after it. Too
        // many, and a snapshot taken later serves them better.
        if (since_.size() < limits_.queued) {
            since_.push_back(message);
        } else {
            since_.clear();
            stale_ = true;
        }
    }
}

void LiveStreams::open(beast::tcp_stream stream, Request upgrade, ConnectionLimits::Slot slot,
                       bool proven) {
    auto s = std::make_shared<LiveStream>(std::move(stream), std::move(slot), weak_from_this());
    // Added before the handshake so that closeAll reaches a stream that is still in it; publish
    // passes it over until it is live.
    streams_.insert(s);
    s->accept(std::move(upgrade), limits_, proven);
}

void LiveStreams::wantSnapshot(const std::shared_ptr<LiveStream>& stream) {
    waiting_.push_back(stream);
    if (taking_) {
        return; // the snapshot on its way, and the updates since, are as new
    }
    takeSnapshot();
}

void LiveStreams::takeSnapshot() {
    taking_ = true;
    stale_ = false;
    since_.clear();
    std::weak_ptr<LiveStreams> weak = weak_from_this();
    source_([weak, server = server_](std::string snapshot) {
        auto text = std::make_shared<std::string>(std::move(snapshot));
        net::post(server, [weak, text] {
            if (auto self = weak.lock()) {
                self->snapshotTaken(makeFrame(std::move(*text)));
            }
        });
    });
}

void LiveStreams::snapshotTaken(const Message& snapshot) {
    if (stale_) {
        return takeSnapshot(); // too much came meanwhile: the streams wait for a newer one
    }
    taking_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    auto since = std::move(since_);
    since_.clear();
    for (const auto& s : waiting) {
        if (streams_.count(s)) {
            s->start(snapshot, since);
            if (auto first = std::move(firstLive_)) {
                firstLive_ = nullptr;
                first();
            }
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
    since_.clear();
    for (const auto& s : all) {
        s->close();
    }
}

} // namespace panelhost::web
