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
        : acceptor(io), retry(io), policy(std::move(p)), limits(l), counts(l.perAddress, l.total) {}

    void accept();

    tcp::acceptor acceptor;
    net::steady_timer retry;
    AccessPolicy policy;
    ServerLimits limits;
    ConnectionLimits counts;
    Api* api = nullptr;
    std::shared_ptr<LiveStreams> streams;
    std::set<std::shared_ptr<HttpConnection>> connections;
    bool stopping = false;
};

namespace {

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket socket, ConnectionLimits::Slot slot,
                   std::shared_ptr<WebServer::State> state)
        : stream_(std::move(socket)), slot_(std::move(slot)), state_(std::move(state)) {
        beast::error_code ec;
        local_ = canonical(stream_.socket().local_endpoint(ec).address());
    }

    void start() { readHeader(); }
    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

private:
    const ServerLimits& limits() const { return state_->limits; }

    void readHeader() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
        parser_->body_limit(limits().bodyBytes);
        stream_.expires_after(limits().headerTime);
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
        if (ec == beast::error::timeout) {
            // Nothing came, or a header too slowly: a connection with nothing to say.
            return end();
        }
        if (ec == http::error::end_of_stream || ec == net::error::eof) {
            return end();
        }
        if (ec && ec.category() == make_error_code(http::error::bad_method).category()) {
            return refuse(http::status::bad_request, "malformed request");
        }
        if (ec) {
            return end();
        }

        const auto& req = parser_->get();
        target_ = parseTarget(req.target());
        if (!target_) {
            return refuse(http::status::bad_request, "malformed request target");
        }
        RequestFacts facts;
        auto field = [&](http::field f) { return req[f]; };
        facts.host = field(http::field::host);
        facts.origin = field(http::field::origin);
        facts.cookie = field(http::field::cookie);
        facts.authorization = field(http::field::authorization);
        const std::string queryToken = target_->param("token");
        facts.queryToken = queryToken;
        facts.localAddress = local_;
        switch (judge(state_->policy, facts)) {
        case Access::WrongHost:
            return refuse(http::status::forbidden,
                          "this web view answers only to the address it was started on");
        case Access::WrongOrigin:
            return refuse(http::status::forbidden, "requests from other origins are refused");
        case Access::NoToken:
            return refuse(http::status::unauthorized,
                          "this web view needs its access token: open the address panelhost "
                          "printed when it started");
        case Access::GrantedByQuery:
            if (req.method() == http::verb::get && !beast::websocket::is_upgrade(req)) {
                return withCookie(req.version());
            }
            break;
        case Access::Granted:
            break;
        }

        if (target_->path == "/live") {
            if (!beast::websocket::is_upgrade(req)) {
                return refuse(http::status::upgrade_required, "/live is a WebSocket");
            }
            return upgrade();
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
        state_->api->handle(parser_->release(), *target_, [weak](Response res) {
            if (auto self = weak.lock()) {
                self->write(std::move(res));
            }
        });
    }

    // Sets the token's cookie and sends the page to its address without the token, so that the
    // token stays out of the browser's history and of what the page shows.
    void withCookie(unsigned version) {
        Response res{http::status::see_other, version};
        res.set(http::field::location, target_->path);
        res.set(http::field::set_cookie, tokenCookieName(state_->policy.port) + "=" +
                                             state_->policy.token +
                                             "; Path=/; HttpOnly; SameSite=Strict");
        res.set(http::field::cache_control, "no-store");
        res.keep_alive(false);
        write(std::move(res));
    }

    void upgrade() {
        auto self = shared_from_this();
        state_->connections.erase(self);
        stream_.expires_never();
        state_->streams->open(std::move(stream_), parser_->release(), std::move(slot_));
    }

    void refuse(http::status status, const std::string& why) {
        Response res = refusal(status, why);
        if (status == http::status::unauthorized) {
            res.set(http::field::www_authenticate, "Bearer");
        }
        write(std::move(res));
    }

    void write(Response res) {
        addControlPageHeaders(res);
        res.prepare_payload();
        out_ = std::make_shared<Response>(std::move(res));
        stream_.expires_after(limits().writeTime);
        http::async_write(
            stream_, *out_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                const bool again = !ec && self->out_->keep_alive() && !self->state_->stopping;
                self->out_.reset();
                if (ec) {
                    return self->end();
                }
                if (again) {
                    return self->readHeader();
                }
                self->linger();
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

    void end() {
        close();
        state_->connections.erase(shared_from_this());
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    beast::flat_buffer scratch_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<RequestTarget> target_;
    std::shared_ptr<Response> out_;
    ConnectionLimits::Slot slot_;
    std::shared_ptr<WebServer::State> state_;
    std::string local_;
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
        auto slot = rec ? std::nullopt : self->counts.take(canonical(remote.address()));
        if (!slot) {
            socket.close(rec); // this address, or the server, holds as many as it may
        } else {
            auto c = std::make_shared<HttpConnection>(std::move(socket), std::move(*slot), self);
            self->connections.insert(c);
            c->start();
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
        // No SO_REUSEPORT: a second emulator must not bind a port in use and share its
        // connections.
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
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

void WebServer::start(Api& api) {
    state_->api = &api;
    state_->streams = std::make_shared<LiveStreams>(
        io_.get_executor(),
        [&api](std::function<void(std::string)> done) { api.snapshot(std::move(done)); },
        state_->limits.stream);
    state_->accept();
    thread_ = std::thread([this] { io_.run(); });
}

void WebServer::publish(std::string update) {
    if (state_->streams) {
        state_->streams->publish(std::move(update));
    }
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
