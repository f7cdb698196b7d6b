#include "api.h"

#include <algorithm>
#include <memory>
#include <set>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "host_command.h"
#include "static_files.h"

namespace panelhost::web {
namespace {

using nlohmann::json;

Response answer(http::status status, std::string body, const char* type) {
    Response res{status, 11};
    res.set(http::field::content_type, type);
    res.body() = std::move(body);
    return res;
}

Response jsonAnswer(http::status status, const json& body) {
    Response res = answer(status, body.dump(-1, ' ', false, json::error_handler_t::replace),
                          "application/json");
    res.set(http::field::cache_control, "no-store");
    return res;
}

Response failure(http::status status, const std::string& why) {
    return jsonAnswer(status, {{"ok", false}, {"error", why}});
}

Response stopping() {
    return failure(http::status::service_unavailable, "the panel host is stopping");
}

json outcomeJson(const Outcome& o) {
    json j{{"ok", o.ok}};
    if (!o.ok) {
        j["error"] = o.error;
    }
    return j;
}

Response outcomeAnswer(const Outcome& o, json j = json::object()) {
    j.update(outcomeJson(o));
    return jsonAnswer(o.ok ? http::status::ok : http::status::conflict, j);
}

// "application/json", with or without parameters; not "application/json-seq".
bool isJson(std::string_view type) {
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') {
        type.remove_suffix(1);
    }
    std::string t(type);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t == "application/json";
}

// A string field; absent counts as empty where optional. Sets why when wrong.
bool stringField(const json& j, const char* name, std::string& out, bool required,
                 std::string& why) {
    auto it = j.find(name);
    if (it == j.end() && !required) {
        return true;
    }
    if (it == j.end() || !it->is_string()) {
        why = std::string("field \"") + name + "\" must be a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

std::optional<std::size_t> limitParam(const RequestTarget& t, std::size_t fallback,
                                      std::size_t most) {
    if (!t.has("limit")) {
        return fallback;
    }
    const auto l = parsePlainDecimal(t.param("limit"), 0, 999999);
    if (!l) {
        return std::nullopt;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(*l), 1, most);
}

} // namespace

Api::Api(Session& session, PanelLoop& loop, LiveState& live, boost::asio::any_io_executor server,
         std::function<void()> flush)
    : session_(session), loop_(loop), live_(live), server_(std::move(server)),
      flush_(std::move(flush)) {}

void Api::onPanel(std::function<Response()> job, unsigned version, bool keepAlive, Reply reply) {
    auto shared = std::make_shared<Reply>(std::move(reply));
    const bool queued = loop_.post([this, job = std::move(job), version, keepAlive, shared] {
        auto res = std::make_shared<Response>(job());
        res->version(version);
        res->keep_alive(keepAlive);
        boost::asio::post(server_, [shared, res] { (*shared)(std::move(*res)); });
    });
    if (!queued) {
        Response res = stopping();
        res.version(version);
        res.keep_alive(false);
        (*shared)(std::move(res));
    }
}

void Api::snapshot(std::function<void(std::string)> done) {
    loop_.post([this, done = std::move(done)] {
        flush_(); // what is not yet published goes first, so the snapshot is not followed by it
        done(live_.snapshot());
    });
}

void Api::handle(Request req, const RequestTarget& target, Reply reply) {
    const unsigned version = req.version();
    const bool keepAlive = req.keep_alive();
    auto now = [&](Response res) {
        res.version(version);
        res.keep_alive(keepAlive);
        reply(std::move(res));
    };
    const std::string& path = target.path;

    if (req.method() == http::verb::get) {
        if (path == "/api/state") {
            return onPanel(
                [this] {
                    Response res = answer(http::status::ok, live_.snapshot(), "application/json");
                    res.set(http::field::cache_control, "no-store");
                    return res;
                },
                version, keepAlive, std::move(reply));
        }
        if (path == "/api/traffic") {
            std::set<std::string> words;
            const std::string list = target.param("words");
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t end = std::min(list.find_first_of(", ", at), list.size());
                if (end > at) {
                    words.insert(list.substr(at, end - at));
                }
                at = end + 1;
            }
            auto limit = limitParam(target, LiveState::trafficShown, 20000);
            if (!limit) {
                return now(failure(http::status::bad_request, "limit must be a number"));
            }
            return onPanel(
                [this, words, limit] {
                    Response res = answer(http::status::ok, live_.trafficLog(words, *limit),
                                          "application/json");
                    res.set(http::field::cache_control, "no-store");
                    return res;
                },
                version, keepAlive, std::move(reply));
        }
        if (path == "/api/history" || path == "/api/history.csv") {
            auto filter = HistoryFilter::parse(target.param("slot"), target.param("q"));
            if (!filter) {
                return now(failure(http::status::bad_request,
                                   "slot must be a slot number or a range FIRST-LAST"));
            }
            auto limit = limitParam(target, LiveState::historyShown, 5000);
            if (!limit) {
                return now(failure(http::status::bad_request, "limit must be a number"));
            }
            const bool csv = path == "/api/history.csv";
            return onPanel(
                [this, filter = *filter, limit, csv] {
                    Response res = csv ? answer(http::status::ok, live_.historyCsv(filter),
                                                "text/csv; charset=utf-8")
                                       : answer(http::status::ok, live_.historyLog(filter, *limit),
                                                "application/json");
                    if (csv) {
                        res.set(http::field::content_disposition,
                                "attachment; filename=\"slot-changes.csv\"");
                    }
                    res.set(http::field::cache_control, "no-store");
                    return res;
                },
                version, keepAlive, std::move(reply));
        }
        if (const StaticFile* f = findStaticFile(path)) {
            Response res = answer(http::status::ok,
                                  std::string(reinterpret_cast<const char*>(f->data), f->size),
                                  f->contentType);
            res.set(http::field::cache_control, "no-cache");
            return now(std::move(res));
        }
        Response res = answer(http::status::not_found, "not found\n", "text/plain");
        return now(std::move(res));
    }

    if (req.method() != http::verb::post) {
        Response res = failure(http::status::method_not_allowed, "GET or POST only");
        res.set(http::field::allow, "GET, POST");
        return now(std::move(res));
    }
    // A page from elsewhere cannot send JSON without asking first.
    if (!isJson(req[http::field::content_type])) {
        return now(failure(http::status::unsupported_media_type,
                           "requests must be JSON (Content-Type: application/json)"));
    }
    json j = json::parse(req.body(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return now(failure(http::status::bad_request, "the request body is no JSON object"));
    }
    std::string why;

    if (path == "/api/press") {
        std::string panel, control, value;
        if (!stringField(j, "panel", panel, true, why) ||
            !stringField(j, "control", control, true, why) ||
            !stringField(j, "value", value, false, why)) {
            return now(failure(http::status::bad_request, why));
        }
        return onPanel([this, panel, control,
                        value] { return outcomeAnswer(session_.press(panel, control, value)); },
                       version, keepAlive, std::move(reply));
    }
    if (path == "/api/slot") {
        std::string text;
        if (!stringField(j, "text", text, true, why)) {
            return now(failure(http::status::bad_request, why));
        }
        auto slot = j.find("slot");
        if (slot == j.end() || !slot->is_number_integer()) {
            return now(failure(http::status::bad_request, "field \"slot\" must be a whole number"));
        }
        const long long number = slot->get<long long>();
        if (number < 0 || number > 65535) {
            return now(failure(http::status::bad_request,
                               "slot " + std::to_string(number) + " is out of range"));
        }
        if (text.size() > slotTextLimit) {
            return now(
                failure(http::status::payload_too_large,
                        "a slot holds at most " + std::to_string(slotTextLimit) + " characters"));
        }
        if (!live_.slotDevice()) {
            return now(failure(http::status::conflict,
                               "the facility declares no slot ranges on any device"));
        }
        const int device = *live_.slotDevice();
        return onPanel(
            [this, device, number, text] {
                return outcomeAnswer(session_.setSlot(device, static_cast<int>(number), text));
            },
            version, keepAlive, std::move(reply));
    }
    if (path == "/api/parent") {
        std::string text;
        if (!stringField(j, "text", text, true, why)) {
            return now(failure(http::status::bad_request, why));
        }
        return onPanel(
            [this, text] {
                ParentResult r = session_.parentCommand(text);
                return outcomeAnswer(r.outcome,
                                     {{"reply", r.reply ? json(*r.reply) : json(nullptr)}});
            },
            version, keepAlive, std::move(reply));
    }
    now(failure(http::status::not_found, "no such request"));
}

} // namespace panelhost::web
