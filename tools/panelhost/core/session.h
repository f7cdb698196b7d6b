// One emulated run of a panel: the host, the loaded library and the script object. The single
// entry for everything that happens to the script: presses, parent commands, slot changes, the
// clock, tear-down. Single-threaded: a front end makes every call on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulated_host.h"
#include "facility.h"
#include "script_driver.h"
#include "script_library.h"
#include "state_observer.h"
#include "traffic_log.h"

namespace panelhost {

struct Outcome {
    bool ok = true;
    std::string error; // why the event was not delivered

    static Outcome failure(std::string why) { return {false, std::move(why)}; }
};

struct ParentResult {
    Outcome outcome;
    std::optional<std::string> reply; // the script's reply; empty for a null pointer
};

struct PressOptions {
    // Deliver the press even on a panel not shown, a disabled control, or with a list value
    // that is no entry.
    bool force = false;
};

class Session {
public:
    Session(Facility facility, std::filesystem::path panelDirectory,
            std::size_t trafficCapacity = 20000);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Records every call on the channel from here on in a capture file, timed by the
    // session's clock (before load: the capture then begins with it). False, with error set,
    // when the file cannot be made.
    bool capture(const std::string& file, const std::vector<std::string>& comments,
                 std::string& error);
    // Why the capture stopped part way, or empty.
    std::string captureError() { return host_.recorder().takeError(); }

    // Loads the panel library and creates the script object with this host and the panel
    // directory; delivers the revertives its start-up asked for.
    Outcome load(const std::filesystem::path& library);
    bool running() const { return driver_ && driver_->alive(); }

    // A press on a control. For a list, value picks the entry (its whole text, or the start of
    // exactly one entry, as "012"), which becomes the selection; for other controls value is
    // the command text the control reports (often empty).
    Outcome press(const std::string& panel, const std::string& control,
                  const std::string& value = "", PressOptions options = {});
    // A command from the parent panel; the reply is read and handed back with type 5.
    ParentResult parentCommand(const std::string& text);
    // A slot changed as the device reports it; its revertive follows when registered.
    Outcome setSlot(int device, int slot, const std::string& text);
    // Moves the clock forward, delivering each timer tick due on the way, in time order.
    void advanceClock(std::int64_t ms);
    // Time of the next tick, if a timer runs.
    std::optional<std::int64_t> nextTimerDue() const { return host_.nextTimerDue(); }
    std::int64_t now() const { return host_.now(); }

    // Owed revertives are delivered one call at a time, after the call that caused them.
    // With auto delivery on (the default) every event above ends with deliverPending().
    bool deliverNext();
    std::size_t deliverPending();
    std::size_t pendingRevertives() const { return host_.owedRevertives(); }
    void setAutoDeliver(bool on) { autoDeliver_ = on; }

    // Destroys the script object (the host checks its tear-down); the session then only reads.
    void destroy();

    // State.
    const EmulatedHost& host() const { return host_; }
    TrafficLog& traffic() { return traffic_; }
    const TrafficLog& traffic() const { return traffic_; }
    const std::deque<Problem>& problems() const { return host_.problems(); }
    // Every problem found so far, by severity.
    ProblemCounts problemCounts() const { return host_.problemCounts(); }
    const ScriptLibrary* library() const { return library_.get(); }

    void addObserver(StateObserver* observer) { host_.addObserver(observer); }
    void removeObserver(StateObserver* observer) { host_.removeObserver(observer); }

private:
    Outcome ready(const char* what) const;
    void afterEvent();

    TrafficLog traffic_;
    EmulatedHost host_;
    std::unique_ptr<ScriptLibrary> library_;
    std::unique_ptr<ScriptDriver> driver_;
    bool autoDeliver_ = true;
};

} // namespace panelhost
