// Whose code runs on this thread, the host's or the script's: the heap measurement of the
// validator counts the host's own allocations apart from the script's. A call into the script
// runs the script's code, a call of the host's callback the host's again. Threads the script
// starts run its code; the thread that drives the host marks itself.
#pragma once

namespace panelhost {

enum class Side { Script, Host };

Side runningSide();

// Marks the thread as running one side's code for its scope.
class RunningSide {
public:
    explicit RunningSide(Side side);
    ~RunningSide();
    RunningSide(const RunningSide&) = delete;
    RunningSide& operator=(const RunningSide&) = delete;

private:
    Side previous_;
};

} // namespace panelhost
