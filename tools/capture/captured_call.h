// A host's call rebuilt from its captured line, to be made again: the type code and the data
// the host passed, with the records of a revertive and of a press laid out as the script reads
// them and every text as it came (null where it was null). Lives for the one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "call_record.h"
#include "command_layout.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"

namespace capture {

class CapturedCall {
public:
    // record: a host-to-script call other than the load, the destruction, a return or a
    // hand-back, whose data the one making the call supplies.
    explicit CapturedCall(const CallRecord& record);
    CapturedCall(const CapturedCall&) = delete;
    CapturedCall& operator=(const CapturedCall&) = delete;

    int type() const { return type_; }
    void* data() const { return data_; }

private:
    const char* keep(const Text& text);

    int type_ = 0;
    void* data_ = nullptr;
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<std::max_align_t> storage_; // a revertive record, or data no one reads
    command_layout command_{};              // its texts may be null, as captured
    button_record button_{};
};

} // namespace capture
