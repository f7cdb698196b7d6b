#include "captured_call.h"

#include <cstddef>
#include <cstring>

#include "host_link/zarn_client_callback.h"

namespace capture {
namespace {

// What stands behind a data pointer that no one reads (types 6, 7 and odd codes).
constexpr std::size_t opaqueBytes = 64;

} // namespace

const char* CapturedCall::keep(const Text& text) {
    if (text.null) {
        return nullptr;
    }
    texts_.push_back(std::make_unique<std::string>(text.bytes));
    return texts_.back()->c_str();
}

CapturedCall::CapturedCall(const Line& line) {
    switch (line.call) {
    case Call::Revertive: {
        type_ = zarn_type::revertive;
        if (line.nullData) {
            break;
        }
        const std::size_t bytes = offsetof(revertive_record, text) + line.text.bytes.size() + 1;
        storage_.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        auto* record = reinterpret_cast<revertive_record*>(storage_.data());
        record->device = line.device;
        record->index = line.slot;
        std::memcpy(reinterpret_cast<char*>(record) + offsetof(revertive_record, text),
                    line.text.bytes.c_str(), line.text.bytes.size() + 1);
        data_ = record;
        break;
    }
    case Call::Press: {
        type_ = zarn_type::button;
        if (line.nullData) {
            break;
        }
        button_.panel = keep(line.panel);
        button_.control = keep(line.control);
        const PressCommand& c = line.command;
        if (!c.null) {
            static const Text empty;
            const char* none = keep(empty);
            command_.head = keep(c.head);
            for (const char*& sub : command_.sub) {
                sub = none;
            }
            const bool listed = c.subCount >= 0 && c.subCount <= PressCommand::maxSubs;
            for (std::size_t i = 0; listed && i < static_cast<std::size_t>(c.subCount); ++i) {
                command_.sub[i] = i < c.sub.size() ? keep(c.sub[i]) : none;
            }
            command_.subCount = static_cast<std::int32_t>(c.subCount);
            command_.hasValue = c.hasValue ? 1 : 0;
            command_.value = keep(c.value);
            button_.command = reinterpret_cast<const parsed_command*>(&command_);
        }
        data_ = &button_;
        break;
    }
    case Call::Parent:
        type_ = zarn_type::parent;
        data_ = const_cast<char*>(keep(line.text));
        break;
    case Call::Tick:
        type_ = zarn_type::timer;
        // The timer id travels in the pointer value itself.
        data_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(line.number));
        break;
    case Call::Type6:
    case Call::Type7:
    case Call::OtherType:
        type_ = line.call == Call::Type6   ? zarn_type::type6
                : line.call == Call::Type7 ? zarn_type::type7
                                           : static_cast<int>(line.number);
        if (!line.nullData) {
            storage_.resize(opaqueBytes / sizeof(std::max_align_t) + 1);
            data_ = storage_.data();
        }
        break;
    default:
        break;
    }
}

} // namespace capture
