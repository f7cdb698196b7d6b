/*
 * Answers the web view's HTTP requests and stream messages, moving work between three places: the
 * server's executor, the panel loop and a pool of readers. Actions run as jobs on the panel loop
 * and their answers are posted back to the server. Reads work on a published state, and wait for a
 * newer one when an action has been answered since. The bookkeeping for that (acted_, read_,
 * publishing_, waitingReads_) has no lock and is changed on the server side only. A first state
 * must be set with setPublished before a read comes in, because the reads dereference read_.
 */
#include "api.h"

#include <algorithm>
#include <memory>
#include <set>

#include <boost/asio/post.hpp>

#include "host_command.h"
#include "static_files.h"

namespace panelhost::web {

using nlohmann::json;

// One request while its handler runs. It lives on the stack of handle and refers to the caller's
// target, so a handler must copy whatever a queued job needs. onPanel, onReader and historyCsv
// move reply out; answer must not be called after them.
struct Api::Call {
    Request request;
    const RequestTarget& target;
    Reply reply;
    json body; // a POST's JSON object

    // Takes version and keep-alive from the request, replacing the defaults that plain has set.
    // Answers sent from queued jobs set the two themselves, since the Call is gone by then.
    void answer(Answer a) {
        a.head.version(request.version());
        a.head.keep_alive(request.keep_alive());
        reply(std::move(a));
    }
};

namespace {

Response plain(http::status status, std::string body, const char* type) {
    // 11 is HTTP/1.1 in Beast's notation.
    Response res{status, 11};
    res.set(http::field::content_type, type);
    res.body() = std::move(body);
    return res;
}

// Expects text that is already JSON, so the state texts need no second pass through a json value.
Answer jsonBody(std::string body) {
    Response res = plain(http::status::ok, std::move(body), "application/json");
    res.set(http::field::cache_control, "no-store");
    return {std::move(res), {}};
}

Answer jsonAnswer(http::status status, const json& body) {
    // The replace handler turns invalid UTF-8 into the replacement character; the default handler
    // would throw, and texts from the panel side may hold any bytes.
    Answer a = jsonBody(body.dump(-1, ' ', false, json::error_handler_t::replace));
    a.head.result(status);
    return a;
}

Answer failure(http::status status, const std::string& why) {
    return jsonAnswer(status, {{"ok", false}, {"error", why}});
}

// "application/json", with or without parameters; not "application/json-seq".
bool isJson(std::string_view type) {
    // Without a ';' find returns npos and substr keeps the whole text. The trailing blanks go for
    // the sake of "application/json ; charset=utf-8".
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
    // An absent optional field leaves out as it was. A field that is present but null is refused
    // even where optional.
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
    // The fallback is returned unclamped; a given limit is brought into 1 to most. With most at
    // 20000, limit=0 gives 1 and limit=50000 gives 20000.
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

// handle runs the entry whose path and method both match. For a post entry it has parsed the body
// into a JSON object before the handler starts.
const Api::Route Api::routes[] = {
    {http::verb::get, "/api/state", &Api::state},
    {http::verb::get, "/api/traffic", &Api::traffic},
    {http::verb::get, "/api/history", &Api::history},
    {http::verb::get, "/api/history.csv", &Api::historyCsv},
    {http::verb::post, "/api/press", &Api::press},
    {http::verb::post, "/api/slot", &Api::slot},
    {http::verb::post, "/api/parent", &Api::parent},
};

Api::Api(Session& session, PanelLoop& loop, LiveState& live, boost::asio::any_io_executor server,
         std::function<void()> flush)
    : session_(session), loop_(loop), live_(live), server_(std::move(server)),
      flush_(std::move(flush)) {}

bool Api::pagePath(const std::string& path) {
    return findStaticFile(path) != nullptr;
}

// Runs job on the panel loop and sends its answer from the server's executor. job must hold
// copies, since it outlives the Call.
void Api::onPanel(Call& call, std::function<Answer()> job) {
    // Shared because both the queued job and the refusal below need the one reply.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    const unsigned version = call.request.version();
    const bool keepAlive = call.request.keep_alive();
    auto finish = [version, keepAlive](Answer& a) {
        a.head.version(version);
        a.head.keep_alive(keepAlive);
    };
    const bool queued = loop_.post([this, job = std::move(job), reply, finish] {
        auto a = std::make_shared<Answer>(job());
        finish(*a);
        // A read that comes after this answer reads what the job did.
        const std::uint64_t action = live_.markAction();
        // acted_ rises on the server before the reply goes out. A client that reads as soon as it
        // has its answer therefore finds read_->actions below acted_ and waits for a state that
        // includes its action.
        boost::asio::post(server_, [this, action, reply, a] {
            acted_ = std::max(acted_, action);
            (*reply)(std::move(*a));
        });
    });
    // The loop takes no more jobs, so the reply is given directly here and the connection is not
    // kept open.
    if (!queued) {
        Answer a = failure(http::status::service_unavailable, "the panel host is stopping");
        finish(a);
        a.head.keep_alive(false);
        (*reply)(std::move(a));
    }
}

// Formats an answer on a reader thread, so that a long text holds up neither the server nor the
// panel. The job gets the state captured with it, whatever is published meanwhile.
void Api::onReader(Call& call, std::function<Answer(const PublishedState&)> job) {
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    const unsigned version = call.request.version();
    const bool keepAlive = call.request.keep_alive();
    whenRead([this, job = std::move(job), reply, version, keepAlive](State state) {
        boost::asio::post(readers_, [state, job, reply, version, keepAlive, server = server_] {
            auto a = std::make_shared<Answer>(job(*state));
            a->head.version(version);
            a->head.keep_alive(keepAlive);
            boost::asio::post(server, [reply, a] { (*reply)(std::move(*a)); });
        });
    });
}

void Api::whenRead(std::function<void(State)> read) {
    // With acted_ at 7, a state with actions 7 serves the read at once, inside this call; one with
    // 6 makes it wait.
    if (read_->actions >= acted_) {
        return read(read_);
    }
    // An action was answered since the state was published: the panel thread publishes it
    // again (once for every read waiting), and the reads go on from that.
    waitingReads_.push_back(std::move(read));
    askToPublish();
}

void Api::askToPublish() {
    // One publish at a time: reads that arrive while it is under way just join waitingReads_ and
    // are served by its result.
    if (publishing_) {
        return;
    }
    publishing_ = true;
    const bool queued = loop_.post([this] {
        auto state = live_.publish();
        boost::asio::post(server_, [this, state] {
            // Cleared before readFrom, which may need to ask again and would otherwise be turned
            // away by the guard above.
            publishing_ = false;
            readFrom(state);
        });
    });
    if (!queued) { // stopping: the reads get what there is
        publishing_ = false;
        // Lowering acted_ lets readFrom serve the waiting reads. Left as it was, readFrom would
        // ask to publish, fail again and recurse without end.
        acted_ = read_->actions;
        readFrom(read_);
    }
}

void Api::readFrom(State state) {
    // A state that arrives late, with a version no higher than the one held, is dropped, so reads
    // do not go back in time.
    if (!read_ || state->version > read_->version) {
        read_ = std::move(state);
    }
    if (read_->actions < acted_) {
        if (!waitingReads_.empty()) {
            askToPublish(); // another action was answered meanwhile
        }
        return;
    }
    // The list is moved out before the reads run, so one that queues a new read does not disturb
    // the loop. The clear is needed because a moved-from vector has no guaranteed content.
    auto waiting = std::move(waitingReads_);
    waitingReads_.clear();
    for (auto& read : waiting) {
        read(read_);
    }
}

void Api::setPublished(State state) {
    // streamed_ takes the state as given, whereas read_ changes only for a higher version, so the
    // two can differ.
    streamed_ = state;
    readFrom(std::move(state));
}

void Api::snapshot(std::function<void(std::string)> done) {
    // done is called on a reader thread, not on the server; the state is the one streamed when
    // snapshot was called.
    boost::asio::post(readers_,
                      [state = streamed_, done = std::move(done)] { done(snapshotText(*state)); });
}

void Api::stopReaders() {
    // Blocks until the readers are through. Their answers are posted to the server's executor and
    // still need it to run.
    readers_.join();
}

std::optional<Outcome> Api::held() const {
    // Asked inside the jobs on the panel loop, so what counts is whether a scenario plays when the
    // action's turn comes, not when the request arrived.
    if (!actionsHeld_) {
        return std::nullopt;
    }
    return Outcome::failure("a scenario is playing: the panel takes presses, slot sets and parent "
                            "commands once it has ended");
}

void Api::handle(Request request, const RequestTarget& target, Reply reply) {
    Call call{std::move(request), target, std::move(reply), {}};
    const auto method = call.request.method();
    const Route* found = nullptr;
    bool pathKnown = false;
    for (const auto& r : routes) {
        if (target.path == r.path) {
            pathKnown = true;
            if (r.method == method) {
                found = &r;
            }
        }
    }
    // Files are looked up for GET and only where no route has the path, so a route takes
    // precedence over a file of the same name.
    if (!found && !pathKnown && method == http::verb::get) {
        if (const StaticFile* f = findStaticFile(target.path)) {
            Response res =
                plain(http::status::ok,
                      std::string(reinterpret_cast<const char*>(f->data), f->size), f->contentType);
            // no-cache lets a browser keep the file but makes it check with the server before
            // using it again.
            res.set(http::field::cache_control, "no-cache");
            return call.answer({std::move(res), {}});
        }
    }
    if (!found && !pathKnown) {
        return call.answer({plain(http::status::not_found, "not found\n", "text/plain"), {}});
    }
    if (!found) {
        Answer a = failure(http::status::method_not_allowed,
                           method == http::verb::get ? "POST only" : "GET only");
        a.head.set(http::field::allow, method == http::verb::get ? "POST" : "GET");
        return call.answer(std::move(a));
    }
    if (found->method == http::verb::post) {
        // A page from elsewhere cannot send JSON without asking first.
        if (!isJson(call.request[http::field::content_type])) {
            return call.answer(failure(http::status::unsupported_media_type,
                                       "requests must be JSON (Content-Type: application/json)"));
        }
        // The last argument turns parse errors into a discarded value instead of an exception.
        // Arrays and bare values are refused as well, so the handlers can look up fields by name.
        call.body = json::parse(call.request.body(), nullptr, false);
        if (call.body.is_discarded() || !call.body.is_object()) {
            return call.answer(
                failure(http::status::bad_request, "the request body is no JSON object"));
        }
    }
    (this->*found->run)(call);
}

void Api::state(Call& call) {
    onReader(call, [](const PublishedState& state) { return jsonBody(snapshotText(state)); });
}

void Api::traffic(Call& call) {
    std::set<std::string> words;
    const std::string list = call.target.param("words");
    // Splits at commas and blanks. For "SD, XI" the first pass adds "SD", the second finds an
    // empty piece at the blank and the third adds "XI". An empty list leaves words empty.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = std::min(list.find_first_of(", ", at), list.size());
        if (end > at) {
            words.insert(list.substr(at, end - at));
        }
        at = end + 1;
    }
    auto limit = limitParam(call.target, LiveState::trafficShown, 20000);
    if (!limit) {
        return call.answer(failure(http::status::bad_request, "limit must be a number"));
    }
    onReader(call, [words, limit = *limit](const PublishedState& state) {
        return jsonBody(trafficLogText(state, words, limit));
    });
}

namespace {

std::optional<HistoryFilter> historyFilter(const RequestTarget& target) {
    return HistoryFilter::parse(target.param("slot"), target.param("q"));
}

const char* const badSlotFilter = "slot must be a slot number or a range FIRST-LAST";

} // namespace

void Api::history(Call& call) {
    auto filter = historyFilter(call.target);
    auto limit = limitParam(call.target, LiveState::historyShown, 5000);
    if (!filter || !limit) {
        // Where both are wrong, the slot filter is the one named.
        return call.answer(
            failure(http::status::bad_request, !filter ? badSlotFilter : "limit must be a number"));
    }
    onReader(call, [filter = *filter, limit = *limit](const PublishedState& state) {
        return jsonBody(historyLogText(state, filter, limit));
    });
}

void Api::historyCsv(Call& call) {
    auto filter = historyFilter(call.target);
    if (!filter) {
        return call.answer(failure(http::status::bad_request, badSlotFilter));
    }
    // Written from the events as published, a piece at a time on the server thread.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    const unsigned version = call.request.version();
    const bool keepAlive = call.request.keep_alive();
    // Goes through whenRead like the other reads, so the file includes actions already answered,
    // but skips the reader pool.
    whenRead([reply, version, keepAlive, filter = *filter](State state) {
        // Shared with the function that yields the body, which keeps the writer and its position
        // alive from one piece to the next. Other answers leave that function empty and carry
        // their body in the head.
        auto csv = std::make_shared<HistoryCsv>(state->run->ranges, state->history, filter);
        Response head = plain(http::status::ok, "", "text/csv; charset=utf-8");
        head.set(http::field::content_disposition, "attachment; filename=\"slot-changes.csv\"");
        head.set(http::field::cache_control, "no-store");
        head.version(version);
        head.keep_alive(keepAlive);
        (*reply)(Answer{std::move(head), [csv](std::string& out) { return csv->next(out); }});
    });
}

namespace {

// A failed outcome is a 409 with its reason. j brings fields of the caller's own, such as the
// parent command's "reply".
Answer outcomeAnswer(const Outcome& o, const std::string& session, json j = json::object()) {
    j["ok"] = o.ok;
    j["session"] = session;
    if (!o.ok) {
        j["error"] = o.error;
    }
    return jsonAnswer(o.ok ? http::status::ok : http::status::conflict, j);
}

} // namespace

void Api::press(Call& call) {
    std::string panel, control, value, why;
    if (!stringField(call.body, "panel", panel, true, why) ||
        !stringField(call.body, "control", control, true, why) ||
        !stringField(call.body, "value", value, false, why)) {
        return call.answer(failure(http::status::bad_request, why));
    }
    onPanel(call, [this, p = Press{panel, control, value}] {
        return outcomeAnswer(runPress(p), live_.sessionId());
    });
}

// Runs on the panel loop, for presses from a POST and from the stream alike. The refusal comes
// before beginPress, so a held press opens no event.
Outcome Api::runPress(const Press& p) {
    if (auto refused = held()) {
        return *refused;
    }
    live_.beginPress(p.panel, p.control);
    const Outcome o = session_.press(p.panel, p.control, p.value);
    live_.endEvent();
    return o;
}

// Calls done once: directly for a malformed message or a stopping loop, otherwise from the
// server's executor after the press.
void Api::streamMessage(const std::string& text, std::function<void(std::string)> done) {
    const json j = json::parse(text, nullptr, false);
    json answer{{"type", "answer"}, {"id", nullptr}, {"ok", false}};
    const auto id = j.is_object() ? j.find("id") : j.end();
    // The id is handed back so that the page can match answer to press; one that is no integer is
    // answered as null.
    if (id != j.end() && id->is_number_integer()) {
        answer["id"] = *id;
    }
    const auto press = j.is_object() ? j.find("press") : j.end();
    Press p;
    std::string why = "a message must be {\"id\": N, \"press\": {\"panel\", \"control\"}}";
    // why starts as the text for a message of the wrong shape; stringField replaces it when a
    // single field is at fault.
    if (press == j.end() || !press->is_object() ||
        !stringField(*press, "panel", p.panel, true, why) ||
        !stringField(*press, "control", p.control, true, why) ||
        !stringField(*press, "value", p.value, false, why)) {
        answer["error"] = why;
        return done(answer.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    auto reply = std::make_shared<std::function<void(std::string)>>(std::move(done));
    const bool queued = loop_.post([this, p, answer, reply]() mutable {
        const Outcome o = runPress(p);
        // What the press changed goes out now, ahead of its answer: a page waits for nothing else
        // to draw it. A page has one press on its way at a time, so this floods nothing.
        flush_();
        answer["ok"] = o.ok;
        answer["session"] = live_.sessionId();
        if (!o.ok) {
            answer["error"] = o.error;
        }
        auto text = std::make_shared<std::string>(
            answer.dump(-1, ' ', false, json::error_handler_t::replace));
        boost::asio::post(server_, [reply, text] { (*reply)(std::move(*text)); });
    });
    if (!queued) {
        answer["error"] = "the panel host is stopping";
        (*reply)(answer.dump());
    }
}

void Api::slot(Call& call) {
    std::string text, why;
    if (!stringField(call.body, "text", text, true, why)) {
        return call.answer(failure(http::status::bad_request, why));
    }
    auto slot = call.body.find("slot");
    // Both "5" and 5.0 are refused here, as neither is a JSON integer.
    if (slot == call.body.end() || !slot->is_number_integer()) {
        return call.answer(
            failure(http::status::bad_request, "field \"slot\" must be a whole number"));
    }
    // Read as long long and checked before the cast to int below, so a number too large for int is
    // reported as out of range, not wrapped.
    const long long number = slot->get<long long>();
    if (number < 0 || number > 65535) {
        return call.answer(failure(http::status::bad_request,
                                   "slot " + std::to_string(number) + " is out of range"));
    }
    if (text.size() > slotTextLimit) {
        return call.answer(
            failure(http::status::payload_too_large,
                    "a slot holds at most " + std::to_string(slotTextLimit) + " characters"));
    }
    if (!live_.slotDevice()) {
        return call.answer(
            failure(http::status::conflict, "the facility declares no slot ranges on any device"));
    }
    // A slot the page shows, as the device has it: one of a declared range.
    const auto& ranges = live_.ranges();
    // Both ends belong to a range: 100-199 takes 199 and refuses 200.
    if (std::none_of(ranges.begin(), ranges.end(),
                     [&](const SlotRange& r) { return number >= r.first && number <= r.last; })) {
        // Lists the ranges for the message, for example "100-199 (lamps), 300-310"; the name is
        // left out where it is empty.
        std::string declared;
        for (const auto& r : ranges) {
            declared += (declared.empty() ? "" : ", ") + std::to_string(r.first) + "-" +
                        std::to_string(r.last) + (r.name.empty() ? "" : " (" + r.name + ")");
        }
        return call.answer(failure(http::status::bad_request,
                                   "slot " + std::to_string(number) +
                                       " is in no range the facility declares: " + declared));
    }
    // The check above has made sure that there is a device. Its number is copied into the job
    // along with the slot and the text.
    const int device = *live_.slotDevice();
    onPanel(call, [this, device, number, text] {
        if (auto refused = held()) {
            return outcomeAnswer(*refused, live_.sessionId());
        }
        live_.beginEvent("set slot", "", "set slot " + std::to_string(number));
        const Outcome o = session_.setSlot(device, static_cast<int>(number), text);
        live_.endEvent();
        return outcomeAnswer(o, live_.sessionId());
    });
}

void Api::parent(Call& call) {
    std::string text, why;
    if (!stringField(call.body, "text", text, true, why)) {
        return call.answer(failure(http::status::bad_request, why));
    }
    onPanel(call, [this, text] {
        if (auto refused = held()) {
            // The refusal carries a null "reply" too, so the field is there whether or not the
            // command ran.
            return outcomeAnswer(*refused, live_.sessionId(), {{"reply", nullptr}});
        }
        live_.beginEvent("parent command", "");
        ParentResult r = session_.parentCommand(text);
        live_.endEvent();
        // A null reply means the script gave none, which differs from an empty text.
        return outcomeAnswer(r.outcome, live_.sessionId(),
                             {{"reply", r.reply ? json(*r.reply) : json(nullptr)}});
    });
}

} // namespace panelhost::web
