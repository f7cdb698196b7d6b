#include "web_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host_command.h"
#include "static_files.h"

namespace panelhost::web {
namespace {

using nlohmann::json;

// The host part of a Host header or an origin's authority: "[::1]" or "127.0.0.1".
std::string hostPart(std::string authority) {
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

std::string originHost(const std::string& origin) {
    auto scheme = origin.find("://");
    if (scheme == std::string::npos) {
        return "";
    }
    std::string rest = origin.substr(scheme + 3);
    return hostPart(rest.substr(0, rest.find('/')));
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& why) {
    reply(res, status, {{"ok", false}, {"error", why}});
}

// The request's JSON object, or a 400 answer and nothing.
std::optional<json> body(const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        fail(res, 400, "the request body is no JSON object");
        return std::nullopt;
    }
    return j;
}

// A string field; absent counts as empty when optional.
bool stringField(const json& j, const char* name, std::string& out, bool required,
                 httplib::Response& res) {
    auto it = j.find(name);
    if (it == j.end() && !required) {
        return true;
    }
    if (it == j.end() || !it->is_string()) {
        fail(res, 400, std::string("field \"") + name + "\" must be a text");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

json outcomeJson(const Outcome& o) {
    json j{{"ok", o.ok}};
    if (!o.ok) {
        j["error"] = o.error;
    }
    return j;
}

constexpr auto streamQuiet = std::chrono::seconds(10); // a comment line keeps dead pages found

bool send(httplib::DataSink& sink, const std::string& text) {
    return sink.write(text.data(), text.size());
}

} // namespace

bool isLoopbackName(const std::string& host) {
    std::string h = host;
    std::transform(h.begin(), h.end(), h.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return h == "localhost" || h.rfind("127.", 0) == 0 || h == "::1" || h == "[::1]";
}

WebServer::WebServer(Session& session, PanelLoop& loop, LiveState& live, EventHub& hub)
    : session_(session), loop_(loop), live_(live), hub_(hub),
      server_(std::make_unique<httplib::Server>()) {
    // Each open page holds one thread for its stream.
    server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
    server_->set_keep_alive_timeout(2);
    server_->set_payload_max_length(64 * 1024);
    // The library's default adds SO_REUSEPORT, with which a second emulator could bind a port in
    // use and share its connections; a port is one emulator's alone.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    routes();
}

WebServer::~WebServer() {
    stop();
}

bool WebServer::bind(const std::string& address, int port) {
    loopbackOnly_ = isLoopbackName(address);
    return server_->bind_to_port(address, port);
}

void WebServer::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void WebServer::stop() {
    hub_.close();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void WebServer::routes() {
    auto& s = *server_;

    // No authentication: on loopback at least, answer only pages that came from loopback, and
    // take requests that a foreign page could not send without asking first.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!loopbackOnly_) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (!isLoopbackName(hostPart(req.get_header_value("Host")))) {
            fail(res, 403, "this page answers on loopback addresses only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "POST") {
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && !isLoopbackName(originHost(origin))) {
                fail(res, 403, "requests from other origins are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
                fail(res, 415, "requests must be JSON (Content-Type: application/json)");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto position = std::make_shared<std::optional<std::uint64_t>>();
        res.set_chunked_content_provider(
            "text/event-stream", [this, position](std::size_t, httplib::DataSink& sink) {
                if (!*position) {
                    auto snap = loop_.call([this] {
                        std::uint64_t seq = hub_.lastSeq();
                        return std::make_pair(seq, live_.snapshot(seq));
                    });
                    if (!snap) {
                        sink.done();
                        return true;
                    }
                    *position = snap->first;
                    return send(sink, "retry: 1000\ndata: " + snap->second + "\n\n");
                }
                std::vector<std::string> messages;
                switch (hub_.next(**position, messages, streamQuiet)) {
                case EventHub::Wait::Events:
                    for (const auto& m : messages) {
                        if (!send(sink, "data: " + m + "\n\n")) {
                            return false;
                        }
                    }
                    return true;
                case EventHub::Wait::Timeout:
                    return send(sink, ": idle\n\n");
                case EventHub::Wait::Lagged:
                    position->reset(); // a fresh snapshot on the next call
                    return true;
                case EventHub::Wait::Closed:
                    break;
                }
                sink.done();
                return true;
            });
    });

    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        auto snap = loop_.call([this] { return live_.snapshot(hub_.lastSeq()); });
        if (!snap) {
            fail(res, 503, "the panel host is stopping");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(*snap, "application/json");
    });

    s.Get("/api/traffic", [this](const httplib::Request& req, httplib::Response& res) {
        std::set<std::string> words;
        std::string list = req.get_param_value("words");
        for (std::size_t at = 0; at <= list.size();) {
            std::size_t end = list.find_first_of(", ", at);
            end = end == std::string::npos ? list.size() : end;
            if (end > at) {
                words.insert(list.substr(at, end - at));
            }
            at = end + 1;
        }
        std::size_t limit = LiveState::trafficShown;
        if (req.has_param("limit")) {
            const auto l = parsePlainDecimal(req.get_param_value("limit"), 0, 999999);
            if (!l) {
                fail(res, 400, "limit must be a number");
                return;
            }
            limit = std::clamp<std::size_t>(static_cast<std::size_t>(*l), 1, 20000);
        }
        auto log = loop_.call([this, words, limit] { return live_.trafficLog(words, limit); });
        if (!log) {
            fail(res, 503, "the panel host is stopping");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(*log, "application/json");
    });

    s.Post("/api/press", [this](const httplib::Request& req, httplib::Response& res) {
        auto j = body(req, res);
        std::string panel, control, value;
        if (!j || !stringField(*j, "panel", panel, true, res) ||
            !stringField(*j, "control", control, true, res) ||
            !stringField(*j, "value", value, false, res)) {
            return;
        }
        auto outcome = loop_.call(
            [this, panel, control, value] { return session_.press(panel, control, value); });
        if (!outcome) {
            fail(res, 503, "the panel host is stopping");
            return;
        }
        reply(res, outcome->ok ? 200 : 409, outcomeJson(*outcome));
    });

    s.Post("/api/slot", [this](const httplib::Request& req, httplib::Response& res) {
        auto j = body(req, res);
        std::string text;
        if (!j || !stringField(*j, "text", text, true, res)) {
            return;
        }
        auto slot = j->find("slot");
        if (slot == j->end() || !slot->is_number_integer()) {
            fail(res, 400, "field \"slot\" must be a whole number");
            return;
        }
        const long long number = slot->get<long long>();
        if (number < 0 || number > 65535) {
            fail(res, 400, "slot " + std::to_string(number) + " is out of range");
            return;
        }
        if (!live_.slotDevice()) {
            fail(res, 409, "the facility declares no slot ranges on any device");
            return;
        }
        const int device = *live_.slotDevice();
        auto outcome = loop_.call([this, device, number, text] {
            return session_.setSlot(device, static_cast<int>(number), text);
        });
        if (!outcome) {
            fail(res, 503, "the panel host is stopping");
            return;
        }
        reply(res, outcome->ok ? 200 : 409, outcomeJson(*outcome));
    });

    s.Post("/api/parent", [this](const httplib::Request& req, httplib::Response& res) {
        auto j = body(req, res);
        std::string text;
        if (!j || !stringField(*j, "text", text, true, res)) {
            return;
        }
        auto result = loop_.call([this, text] { return session_.parentCommand(text); });
        if (!result) {
            fail(res, 503, "the panel host is stopping");
            return;
        }
        json out = outcomeJson(result->outcome);
        out["reply"] = result->reply ? json(*result->reply) : json(nullptr);
        reply(res, result->outcome.ok ? 200 : 409, out);
    });

    s.Get(R"(/[A-Za-z0-9_.-]*)", [](const httplib::Request& req, httplib::Response& res) {
        const StaticFile* f = findStaticFile(req.path);
        if (!f) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(reinterpret_cast<const char*>(f->data), f->size, f->contentType);
    });
}

} // namespace panelhost::web
