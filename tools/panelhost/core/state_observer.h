// Change notifications for front ends. Every method is called on the thread that drives the
// session, after the change, while the session is still inside the call that made it: read the
// state, do not call back into the session.
#pragma once

#include <string>

#include "host_command.h"
#include "problems.h"
#include "traffic_log.h"

namespace panelhost {

class StateObserver {
public:
    virtual ~StateObserver() = default;
    virtual void panelChanged(const std::string& /*panel*/) {}
    virtual void controlChanged(const std::string& /*panel*/, const std::string& /*control*/) {}
    virtual void slotChanged(int /*device*/, int /*slot*/) {}
    virtual void timersChanged() {}
    virtual void traffic(const CallRecord& /*record*/) {}
    // Whether traffic() is to be told of the calls now: the host decodes no call that nothing
    // takes.
    virtual bool takesTraffic() const { return true; }
    virtual void problem(const Problem& /*problem*/) {}
    // A well-formed command, after the host answered it.
    virtual void command(const HostCommand& /*command*/) {}
};

} // namespace panelhost
