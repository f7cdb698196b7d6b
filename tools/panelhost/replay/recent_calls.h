// The latest calls of a run, at most a given number, as copies: what a report shows before the
// place where a build leaves a capture or two builds part, and all that is kept of the calls.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "call_record.h"

namespace panelhost {

class RecentCalls {
public:
    explicit RecentCalls(std::size_t count) : count_(count) {}

    void add(const capture::CallRecord& call) {
        if (count_ == 0) {
            return;
        }
        if (calls_.size() == count_) {
            calls_.pop_front();
        }
        calls_.push_back(call);
    }
    std::vector<capture::CallRecord> inOrder() const { return {calls_.begin(), calls_.end()}; }

private:
    std::size_t count_;
    std::deque<capture::CallRecord> calls_;
};

} // namespace panelhost
