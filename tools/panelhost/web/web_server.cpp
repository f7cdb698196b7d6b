#include "web_server.h"

#include <set>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

namespace panelhost::web {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

class HttpConnection;

std::string canonical(const net::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    }
    return a.to_string();
}

Response refusal(http::status status, const std::string& why) {
    Response res{status, 11};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.body() = nlohmann::json{{"ok", false}, {"error", why}}.dump();
    res.keep_alive(false);
    return res;
}

} // namespace

struct WebServer::State : std::enable_shared_from_this<State> {
    State(net::io_context& io, AccessPolicy p, ServerLimits l)
        : acceptor(io), retry(io), policy(std::move(p)), limits(l), counts(l.proven, l.unproven) {}

    void accept();

    tcp::acceptor acceptor;
    net::steady_timer retry;
    AccessPolicy policy;
    ServerLimits limits;
    ConnectionLimits counts;
    Api* api = nullptr;
    std::shared_ptr<LiveStreams> streams;
    std::set<std::shared_ptr<HttpConnection>> connections;
    std::function<void()> firstLive;
    bool stopping = false;
};

namespace {

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket socket, std::shared_ptr<WebServer::State> state)
        : stream_(std::move(socket)), state_(std::move(state)) {}

    void start(ConnectionLimits::Slot slot) {
        slot_ = std::move(slot);
        readHeader();
    }
    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }
    void end() {
        close();
        state_->connections.erase(shared_from_this());
    }
    // A connection that lost its place before it said anything: closed, nothing more to say to
    // it (a crowd's connection costs the server as little as it can).
    void cut() {
        beast::error_code ec;
        stream_.socket().close(ec);
        state_->connections.erase(shared_from_this());
    }

private:
    const ServerLimits& limits() const { return state_->limits; }

    void readHeader() {
        pageFile_ = false;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
        parser_->body_limit(limits().bodyBytes);
        stream_.expires_after(slot_.proven() ? limits().headerTime : limits().unprovenTime);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            return refuse(http::status::payload_too_large, "the body is longer than " +
                                                               std::to_string(limits().bodyBytes) +
                                                               " bytes");
        }
        if (ec == http::error::header_limit) {
            return refuse(http::status::request_header_fields_too_large, "the header is too long");
        }
        if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
            ec == net::error::eof) {
            // Nothing came, or a header too slowly: a connection with nothing to say.
            return end();
        }
        if (ec && ec.category() == make_error_code(http::error::bad_method).category()) {
            return refuse(http::status::bad_request, "malformed request");
        }
        if (ec) {
            return end();
        }

        // A request came whole: whatever it gets, a refusal included, it keeps its place until
        // that is written. Every answer and stream message goes out as it is written: the small
        // second message of a press (its answer after its change) never waits for the peer's
        // delayed acknowledgement of the first.
        slot_.answering(true);
        if (local_.empty()) {
            beast::error_code e;
            stream_.socket().set_option(tcp::no_delay(true), e);
            local_ = canonical(stream_.socket().local_endpoint(e).address());
        }
        const auto& req = parser_->get();
        target_ = parseTarget(req.target());
        if (!target_) {
            return refuse(http::status::bad_request, "malformed request target");
        }
        // "//elsewhere/" or a backslash: no path of ours, and never a place to send a browser.
        if (!ownPath(target_->path)) {
            return refuse(http::status::not_found, "not found");
        }
        RequestFacts facts;
        facts.host = req[http::field::host];
        facts.origin = req[http::field::origin];
        facts.fetchSite = req["Sec-Fetch-Site"];
        facts.authorization = req[http::field::authorization];
        const std::string queryToken = target_->param("token");
        facts.queryToken = queryToken;
        facts.hasQueryToken = target_->has("token");
        facts.protocols = req[http::field::sec_websocket_protocol];
        facts.localAddress = local_;
        switch (judge(state_->policy, facts)) {
        case Access::WrongHost:
            return refuse(http::status::forbidden,
                          "this web view answers only to the address it was started on");
        case Access::WrongOrigin:
            return refuse(http::status::forbidden, "requests from other origins are refused");
        case Access::Granted:
            break;
        }
        const TokenShown token = tokenShown(state_->policy, facts);
        if (token == TokenShown::Wrong) {
            return refuse(http::status::unauthorized, noToken);
        }
        const bool live = target_->path == "/live";
        const bool page = !live && req.method() == http::verb::get && Api::pagePath(target_->path);
        pageFile_ = page;
        // Data and actions are for the page's own origin: a foreign page's image or form gets
        // nothing done, whatever it costs.
        if (!page && foreignFetch(facts)) {
            return refuse(http::status::forbidden, "requests from other sites are refused");
        }
        if (token == TokenShown::Right && !slot_.prove()) {
            return end(); // the user's own connections are all taken: as at accept
        }
        if (token == TokenShown::None && !page && !live) {
            return refuse(http::status::unauthorized, noToken);
        }
        if (page && token == TokenShown::Right && facts.hasQueryToken) {
            return handOver();
        }

        if (live) {
            if (!beast::websocket::is_upgrade(req)) {
                return refuse(http::status::upgrade_required, "/live is a WebSocket");
            }
            return upgrade(token != TokenShown::None);
        }
        if (parser_->is_done()) {
            return onBody({});
        }
        if (req[http::field::expect] == "100-continue") {
            auto cont =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            stream_.expires_after(limits().writeTime);
            return http::async_write(
                stream_, *cont,
                [self = shared_from_this(), cont](beast::error_code e, std::size_t) {
                    if (e) {
                        return self->end();
                    }
                    self->readBody();
                });
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(limits().bodyTime);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            return refuse(http::status::payload_too_large, "the body is longer than " +
                                                               std::to_string(limits().bodyBytes) +
                                                               " bytes");
        }
        if (ec) {
            return end(); // a body too slow is cut as a header is: the stream closed at the limit
        }
        stream_.expires_never(); // the panel thread answers; the write has a time limit of its own
        std::weak_ptr<HttpConnection> weak = weak_from_this();
        state_->api->handle(parser_->release(), *target_, [weak](Answer a) {
            if (auto self = weak.lock()) {
                self->write(std::move(a));
            }
        });
    }

    // The address with the token is answered by the same path with the token after '#', which no
    // browser sends anywhere: the page keeps it where only its own origin reads it and takes it
    // out of the address at once.
    void handOver() {
        Response res{http::status::see_other, parser_->get().version()};
        res.set(http::field::location, target_->path + "#token=" + state_->policy.token);
        res.set(http::field::cache_control, "no-store");
        write({std::move(res), {}});
    }

    void upgrade(bool proven) {
        auto self = shared_from_this();
        state_->connections.erase(self);
        stream_.expires_never();
        state_->streams->open(std::move(stream_), parser_->release(), std::move(slot_), proven);
    }

    void refuse(http::status status, const std::string& why) {
        Response res = refusal(status, why);
        if (status == http::status::unauthorized) {
            res.set(http::field::www_authenticate, "Bearer");
        }
        write({std::move(res), {}});
    }

    void write(Answer a) {
        Response& res = a.head;
        addControlPageHeaders(res);
        if (!slot_.proven() && !pageFile_) {
            // One answer without the token, then the place is given back; the page's files may
            // come one after another on one connection, as a browser asks for them.
            res.keep_alive(false);
        }
        stream_.expires_after(limits().writeTime);
        if (a.pieces) {
            return writeStreamed(std::move(a));
        }
        res.prepare_payload();
        out_ = std::make_shared<Response>(std::move(res));
        http::async_write(stream_, *out_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              const bool again = self->out_->keep_alive();
                              self->out_.reset();
                              self->afterAnswer(ec, again);
                          });
    }

    void afterAnswer(beast::error_code ec, bool keepAlive) {
        slot_.answering(false);
        if (ec) {
            return end();
        }
        if (keepAlive && !state_->stopping) {
            return readHeader();
        }
        linger();
    }

    // A body of pieces: the header, then one chunk a piece, each written before the next is made,
    // so that the event loop serves others between them.
    void writeStreamed(Answer a) {
        auto head = std::make_shared<http::response<http::empty_body>>(std::move(a.head.base()));
        head->chunked(true);
        auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
        pieces_ = std::move(a.pieces);
        http::async_write_header(
            stream_, *serializer,
            [self = shared_from_this(), head, serializer](beast::error_code ec, std::size_t) {
                if (ec) {
                    return self->end();
                }
                self->nextPiece(head->keep_alive());
            });
    }

    void nextPiece(bool keepAlive) {
        piece_.clear();
        bool more = pieces_(piece_);
        if (more && piece_.empty()) {
            // Work without output yet (picking what to write): come back after the others.
            return net::post(stream_.get_executor(), [self = shared_from_this(), keepAlive] {
                self->nextPiece(keepAlive);
            });
        }
        stream_.expires_after(limits().writeTime);
        if (!more) {
            pieces_ = nullptr;
            return net::async_write(
                stream_, http::make_chunk_last(),
                [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                    self->afterAnswer(ec, keepAlive);
                });
        }
        net::async_write(stream_, http::make_chunk(net::buffer(piece_)),
                         [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 return self->end();
                             }
                             self->nextPiece(keepAlive);
                         });
    }

    // After a last answer: stop sending, and read what the client still sends for a moment, so
    // that closing does not reset the connection before the client has read the answer.
    void linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(std::chrono::seconds(1));
        drain(0);
    }

    void drain(std::size_t drained) {
        if (drained > 1024 * 1024) {
            return end();
        }
        scratch_.consume(scratch_.size());
        stream_.async_read_some(
            scratch_.prepare(16 * 1024),
            [self = shared_from_this(), drained](beast::error_code ec, std::size_t n) {
                if (ec) {
                    return self->end();
                }
                self->drain(drained + n);
            });
    }

    static constexpr const char* noToken =
        "this web view needs its access token: open the address panelhost printed when it "
        "started";

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    beast::flat_buffer scratch_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<RequestTarget> target_;
    std::shared_ptr<Response> out_;
    BodyPieces pieces_;
    std::string piece_;
    ConnectionLimits::Slot slot_;
    std::shared_ptr<WebServer::State> state_;
    std::string local_;     // the address the connection came in on, once it has said something
    bool pageFile_ = false; // the request being answered asks for one of the page's files
};

} // namespace

void WebServer::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopping || ec == net::error::operation_aborted) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: wait for connections to end, not spin.
            self->retry.expires_after(std::chrono::milliseconds(100));
            self->retry.async_wait([self](beast::error_code e) {
                if (!e) {
                    self->accept();
                }
            });
            return;
        }
        beast::error_code rec;
        const auto remote = socket.remote_endpoint(rec);
        if (rec) {
            socket.close(rec);
            return self->accept();
        }
        const std::string address = canonical(remote.address());
        auto c = std::make_shared<HttpConnection>(std::move(socket), self);
        if (self->policy.token.empty()) {
            auto slot = self->counts.takeProven(address);
            if (!slot) {
                c->close(); // this address, or the server, holds as many as it may
                return self->accept();
            }
            self->connections.insert(c);
            c->start(std::move(*slot));
        } else {
            // Where the token is needed, a newcomer takes the place of the oldest that has not
            // shown it: whoever has the token gets through a crowd that has not.
            std::weak_ptr<HttpConnection> weak = c;
            auto slot =
                self->counts.takeUnproven(address, [weak, ex = self->acceptor.get_executor()] {
                    net::post(ex, [weak] {
                        if (auto old = weak.lock()) {
                            old->cut();
                        }
                    });
                });
            if (!slot) {
                c->close(); // every place is being answered: a moment later there is one
                return self->accept();
            }
            self->connections.insert(c);
            c->start(std::move(*slot));
        }
        self->accept();
    });
}

WebServer::WebServer(AccessPolicy policy, ServerLimits limits)
    : state_(std::make_shared<State>(io_, std::move(policy), limits)) {}

WebServer::~WebServer() {
    stop();
}

net::any_io_executor WebServer::executor() {
    return io_.get_executor();
}

bool WebServer::bind(const std::string& address, int port, std::string& why) {
    beast::error_code ec;
    auto a = net::ip::make_address(address, ec);
    if (ec) {
        why = "\"" + address + "\" is no IP address";
        return false;
    }
    tcp::endpoint endpoint(a, static_cast<unsigned short>(port));
    auto& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
#if defined(_WIN32)
        // On Windows SO_REUSEADDR lets a second program take a port in use; exclusive use
        // keeps a second emulator out, as the default does elsewhere.
        acceptor.set_option(
            net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
        // No SO_REUSEPORT: a second emulator must not bind a port in use and share its
        // connections.
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
#endif
        if (!ec) {
            acceptor.bind(endpoint, ec);
        }
    }
    if (!ec) {
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        why = ec.message();
        acceptor.close(ec);
        return false;
    }
    state_->policy.port = acceptor.local_endpoint().port();
    return true;
}

int WebServer::port() const {
    return state_->policy.port;
}

void WebServer::setToken(std::string token) {
    state_->policy.token = std::move(token);
}

void WebServer::onFirstLive(std::function<void()> first) {
    state_->firstLive = std::move(first);
}

void WebServer::start(Api& api) {
    state_->api = &api;
    state_->streams = std::make_shared<LiveStreams>(
        io_.get_executor(),
        [&api](std::function<void(std::string)> done) { api.snapshot(std::move(done)); },
        [&api](const std::string& text, std::function<void(std::string)> done) {
            api.streamMessage(text, std::move(done));
        },
        state_->limits.stream, state_->policy.token);
    state_->streams->onFirstLive(std::move(state_->firstLive));
    state_->accept();
    thread_ = std::thread([this] { io_.run(); });
}

void WebServer::publish(std::string update, std::shared_ptr<const PublishedState> published) {
    auto text = std::make_shared<std::string>(std::move(update));
    // The state first, then the update, on the server thread: a snapshot of the state taken from
    // here on is followed by updates after this one only.
    net::post(io_, [state = state_, text, published = std::move(published)]() mutable {
        if (state->api) {
            state->api->setPublished(std::move(published));
        }
        if (state->streams) {
            state->streams->publish(std::move(*text));
        }
    });
}

void WebServer::stop() {
    if (!thread_.joinable()) {
        return;
    }
    net::post(io_, [state = state_] {
        state->stopping = true;
        beast::error_code ec;
        state->acceptor.close(ec);
        state->retry.cancel();
        auto connections = std::move(state->connections);
        state->connections.clear();
        for (const auto& c : connections) {
            c->close();
        }
        state->streams->closeAll();
    });
    // The loop ends when the last closing handshake has ended (within a second).
    thread_.join();
}

} // namespace panelhost::web
