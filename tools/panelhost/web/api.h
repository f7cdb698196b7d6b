// The web view's routes: the page's files and the JSON requests a page makes, one table of them.
// What changes the session runs as a job on the panel thread; what reads it is served from the
// state the panel thread published last, on threads of the reads' own, so that neither waits for
// the other. The answer goes back to the server thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>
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

    // The server thread: the state the panel thread published with an update, from which reads
    // and streams' snapshots are served from now on.
    void setPublished(std::shared_ptr<const PublishedState> state);
    // The server thread: a snapshot for a new or lagging stream, of the state published last
    // (every update published after this call follows it); done gets it on a reader thread.
    void snapshot(std::function<void(std::string)> done);
    // While a scenario plays, the page's presses, slot sets and parent commands are refused: the
    // scenario's checks are about what it did. Any thread.
    void holdActions(bool held) { actionsHeld_ = held; }
    // Stops the reader threads once they are done (before the server thread ends).
    void stopReaders();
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
    using State = std::shared_ptr<const PublishedState>;
    // Runs job on a reader thread with the state published last, and replies on the server
    // thread.
    void onReader(Call& call, std::function<Answer(const PublishedState&)> job);
    // The server thread: read gets a state that holds every action answered so far, at once or
    // once the panel thread has published one.
    void whenRead(std::function<void(State)> read);
    void askToPublish();
    void readFrom(State state);
    // The refusal of an action while a scenario plays, or nothing.
    std::optional<Outcome> held() const;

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
    // The server thread's: the state the reads are served from, which holds every action
    // answered when a read is served, so that whoever was answered reads what it did; the state
    // of the last update, which a stream's snapshot must be so that the updates after it follow
    // it exactly; the last action answered, and the reads waiting for a state that holds it.
    State read_, streamed_;
    std::uint64_t acted_ = 0;
    std::vector<std::function<void(State)>> waitingReads_;
    bool publishing_ = false;
    boost::asio::thread_pool readers_{2};
    std::atomic<bool> actionsHeld_{false};
};

// The longest slot text taken: the longest a panel writes to a slot.
constexpr std::size_t slotTextLimit = 256;

} // namespace panelhost::web
