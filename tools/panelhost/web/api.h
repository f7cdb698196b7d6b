// The web view's routes: the page's files and the JSON requests a page makes, one table of them.
// Everything that reads or changes the session runs as a job on the panel thread; the answer goes
// back to the server thread.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "http_message.h"
#include "live_state.h"
#include "panel_loop.h"
#include "request_target.h"

namespace panelhost::web {

// A body written piece by piece (chunked): appends the next piece to out, false once done.
using BodyPieces = std::function<bool(std::string& out)>;

struct Answer {
    Response head;     // with its whole body where pieces is empty
    BodyPieces pieces; // else the body, written on the server thread
};

class Api {
public:
    // Called on the server thread, exactly once unless the panel thread stopped first.
    using Reply = std::function<void(Answer)>;

    // flush publishes the changes not yet sent, on the panel thread.
    Api(Session& session, PanelLoop& loop, LiveState& live, boost::asio::any_io_executor server,
        std::function<void()> flush);

    // A request that passed the server's checks (Host, Origin, token, size).
    void handle(Request request, const RequestTarget& target, Reply reply);
    // A path of the page itself (its HTML, styles and scripts), which holds nothing of the
    // session: served without the token, so that the page can ask for it.
    static bool pagePath(const std::string& path);

    // A snapshot for a new or lagging stream: what the panel thread has published so far is in it.
    void snapshot(std::function<void(std::string)> done);
    // A message a page sent on its live stream, {"id": N, "press": {"panel", "control",
    // "value"}}: the press is run as /api/press runs it, and done gets the answer on the server
    // thread, {"type": "answer", "id": N, "ok", "error", "session"}.
    void streamMessage(const std::string& text, std::function<void(std::string)> done);

    struct Call; // one request on its way through a route
    struct Press {
        std::string panel, control, value;
    };

private:
    // Runs job on the panel thread and replies with its answer on the server thread.
    void onPanel(Call& call, std::function<Answer()> job);

    void state(Call& call);
    void traffic(Call& call);
    void history(Call& call);
    void historyCsv(Call& call);
    void press(Call& call);
    // On the panel thread: the press, its changes one row of the history.
    Outcome runPress(const Press& p);
    void slot(Call& call);
    void parent(Call& call);

    struct Route {
        http::verb method;
        const char* path;
        void (Api::*run)(Call&);
    };
    static const Route routes[];

    Session& session_;
    PanelLoop& loop_;
    LiveState& live_;
    boost::asio::any_io_executor server_;
    std::function<void()> flush_;
};

// The longest slot text taken: the longest a panel writes to a slot.
constexpr std::size_t slotTextLimit = 256;

} // namespace panelhost::web
