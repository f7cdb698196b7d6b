#include "channel_records.h"

#include <cstring>

namespace panelhost {

namespace {
// The mirror must match the binding layout wherever both are compiled.
template <class Mirror> constexpr bool sameLayout() {
    return sizeof(Mirror) == sizeof(parsed_command);
}
} // namespace

CommandRecord::CommandRecord(const std::string& text) {
    static_assert(sameLayout<Layout>(), "command record mirrors parsed_command");
    static_assert(offsetof(Layout, value) == offsetof(parsed_command, value), "layout");
    static_assert(offsetof(Layout, subCount) == offsetof(parsed_command, subCount), "layout");
    static_assert(offsetof(Layout, hasValue) == offsetof(parsed_command, hasValue), "layout");
    static_assert(offsetof(Layout, buffer) == offsetof(parsed_command, buffer), "layout");

    record_.head = empty_;
    record_.value = empty_;
    for (auto& s : record_.sub) {
        s = empty_;
    }
    if (text.empty()) {
        return;
    }
    copy_.reset(new char[text.size() + 1]);
    std::memcpy(copy_.get(), text.c_str(), text.size() + 1);
    char* b = copy_.get();
    record_.buffer = b;
    record_.head = b;
    for (std::size_t i = 0; i < text.size() && record_.subCount < parsed_command::maxSubs; ++i) {
        if (b[i] == '.') {
            b[i] = 0;
            record_.sub[record_.subCount++] = b + i + 1;
        } else if (b[i] == '=') {
            b[i] = 0;
            record_.hasValue = 1;
            record_.value = b + i + 1;
            break;
        }
    }
}

const parsed_command* CommandRecord::get() const {
    return reinterpret_cast<const parsed_command*>(&record_);
}
const char* CommandRecord::head() const {
    return record_.head;
}
const char* CommandRecord::value() const {
    return record_.value;
}

ButtonRecord::ButtonRecord(std::string panel, std::string control, const std::string& command)
    : panel_(std::move(panel)), control_(std::move(control)), command_(command) {
    record_.panel = panel_.c_str();
    record_.control = control_.c_str();
    record_.command = command_.get();
}

RevertiveRecord::RevertiveRecord(int device, int slot, const std::string& text) {
    std::size_t bytes = offsetof(revertive_record, text) + text.size() + 1;
    std::size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    storage_.reset(new std::max_align_t[units]());
    revertive_record* r = get();
    r->device = device;
    r->index = slot;
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(revertive_record, text), text.c_str(),
                text.size() + 1);
}

} // namespace panelhost
