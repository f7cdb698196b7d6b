// A check's findings on its process's result channel: one record a line (results.h), and each
// event marked in the shared progress cell before it is delivered, so that a crash loses
// nothing reported before it and the runner can say in which event the process died.
#pragma once

#include "checks/result_sink.h"
#include "runner/child_process.h"

namespace panelhost::validate {

class RecordSink final : public ResultSink {
public:
    RecordSink(int resultFd, ChildProgress& progress) : fd_(resultFd), progress_(progress) {}

    void beginEvent(std::int64_t index, const std::string& what) override;
    void finding(const Failure& failure) override;
    void note(const std::string& text) override;
    void slowCall(const SlowCall& call) override;
    void skipped(const std::string& reason) override;
    void ended() override;

private:
    int fd_;
    ChildProgress& progress_;
};

} // namespace panelhost::validate
