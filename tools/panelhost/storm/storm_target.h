// What a storm drives: the host's events into a script object (or into several at once), the
// revertives the host owes, and a view of what the script set up on its host.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "emulated_host.h"
#include "rng.h"
#include "script_world.h"

namespace panelhost::storm {

class StormTarget {
public:
    virtual ~StormTarget() = default;

    virtual bool alive() const = 0;
    // The storm's own randomness.
    virtual Rng& rng() = 0;

    virtual void press(const std::string& panel, const std::string& control,
                       const std::string& command) = 0;
    virtual void revertive(int device, int slot, const std::string& text) = 0;
    // A device changes a slot: a host stores it and delivers its revertive when the slot is
    // registered; by default the revertive comes at once.
    virtual void setSlot(int device, int slot, const std::string& text) {
        revertive(device, slot, text);
    }
    // A parent command (null allowed); its reply is kept for a later hand-back.
    virtual void parent(const char* text) = 0;
    virtual void tick(int id) = 0;
    // Any other call; returns a type-3 reply, which a later raw call may hand back. The target
    // names the call as it names every other (core/call_words.h).
    virtual char* raw(void* data, int type) = 0;

    virtual std::size_t keptReplies() const = 0;
    virtual void handBackOneReply() = 0;
    virtual void handBackAllReplies() = 0;

    // A revertive the host owes the script (after a poll or a write), if any.
    virtual std::optional<QueuedRevertive> takeOwedRevertive() = 0;
    // Calls use with a view of what the script set up; the view is valid during use only.
    virtual void withWorld(const std::function<void(const ScriptWorld&)>& use) = 0;
};

} // namespace panelhost::storm
