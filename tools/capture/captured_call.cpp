/*
 * Turns one record into a type code and a data pointer, with one branch of the constructor for
 * each kind of payload. Everything data_ can point to, apart from a timer id, belongs to this
 * object, so the pointer is good only while it lives. Data recorded as null leaves data_ null.
 */
#include "captured_call.h"

#include <cstddef>
#include <cstring>

#include "host_link/zarn_client_callback.h"

namespace capture {
namespace {

// What stands behind a data pointer that no one reads (types 6, 7 and odd codes).
constexpr std::size_t opaqueBytes = 64;

} // namespace

// Each string has its own allocation, so pointers handed out earlier stay valid when texts_ grows.
const char* CapturedCall::keep(const Text& text) {
    if (text.null) {
        return nullptr;
    }
    texts_.push_back(std::make_unique<std::string>(text.bytes));
    return texts_.back()->c_str();
}

CapturedCall::CapturedCall(const CallRecord& record) {
    // Made only for callbacks; anything else would go as a type 0, which the script ignores.
    type_ = record.typeCode().value_or(zarn_type::command);
    if (const auto* r = record.as<Revertive>()) {
        if (r->null) {
            return;
        }
        // Counts the closing zero, then rounds up to whole aligned units. If the text began at
        // offset 8 and a unit were 16 bytes, 11 characters would need 20 bytes, hence 2 units.
        const std::size_t bytes = offsetof(revertive_record, text) + r->text.bytes.size() + 1;
        storage_.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        auto* made = reinterpret_cast<revertive_record*>(storage_.data());
        made->device = r->device;
        made->index = r->slot;
        std::memcpy(reinterpret_cast<char*>(made) + offsetof(revertive_record, text),
                    r->text.bytes.c_str(), r->text.bytes.size() + 1);
        data_ = made;
    } else if (const auto* p = record.as<Press>()) {
        if (p->null) {
            return;
        }
        button_.panel = keep(p->panel);
        button_.control = keep(p->control);
        const PressCommand& c = p->command;
        if (!c.null) {
            static const Text empty;
            const char* none = keep(empty);
            command_.head = keep(c.head);
            for (const char*& sub : command_.sub) {
                sub = none;
            }
            // Keeps the loop within maxSubs, while the count itself is passed on as captured. With
            // subCount 3 and two captured texts, the third slot keeps the filler; with -1 no text
            // is copied.
            const bool listed = c.subCount >= 0 && c.subCount <= PressCommand::maxSubs;
            for (std::size_t i = 0; listed && i < static_cast<std::size_t>(c.subCount); ++i) {
                command_.sub[i] = i < c.sub.size() ? keep(c.sub[i]) : none;
            }
            command_.subCount = static_cast<std::int32_t>(c.subCount);
            command_.hasValue = c.hasValue ? 1 : 0;
            command_.value = keep(c.value);
            // The script reads this through parsed_command, so the two layouts must agree. A null
            // command skips this and leaves the pointer null.
            button_.command = reinterpret_cast<const parsed_command*>(&command_);
        }
        data_ = &button_;
    } else if (const auto* parent = record.as<Parent>()) {
        data_ = const_cast<char*>(keep(parent->text));
    } else if (const auto* t = record.as<Tick>()) {
        // The timer id travels in the pointer value itself.
        data_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(t->timer));
    } else if (const auto* o = record.as<OtherType>()) {
        if (!o->null) {
            // The record holds no contents for such data, only that the pointer was not null, so
            // the block just gives it somewhere valid to point.
            storage_.resize(opaqueBytes / sizeof(std::max_align_t) + 1);
            data_ = storage_.data();
        }
    }
}

} // namespace capture
