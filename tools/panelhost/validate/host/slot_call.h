// Calls one slot of a script object's vtable by its place, as a Visual C++ host does on 32-bit
// Windows (thiscall: the object in ECX, the arguments on the stack, taken off by the callee),
// and tells what the callee did with the caller's stack. A callee of another layout or calling
// convention leaves the stack unbalanced; the call restores it, so the caller can say so
// instead of crashing later.
#pragma once

#include <cstdint>

namespace panelhost::validate {

#if defined(_WIN32) && defined(__i386__)
#define PANELHOST_SLOT_CALL 1

struct SlotCall {
    void* result = nullptr;
    int pushedBytes = 0; // what the caller put on the stack
    int poppedBytes = 0; // what the callee took off it; thiscall takes all of it
    bool balanced() const { return poppedBytes == pushedBytes; } // as thiscall wants it
};

SlotCall callSlot(void* object, int slot, const std::uint32_t* arguments, int count);
// A plain function, as a C caller calls it (cdecl: the caller takes the arguments off again, so
// the callee should take none).
SlotCall callFunction(void* function, const std::uint32_t* arguments, int count);

#else
#define PANELHOST_SLOT_CALL 0
#endif

} // namespace panelhost::validate
