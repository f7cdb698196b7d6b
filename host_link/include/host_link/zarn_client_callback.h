// The one interface both sides of the channel implement: the panel host's callback object and
// the script object. The host is built apart from the library and calls its two slots by place.
//
// Layout: what the platform's native C++ compiler gives `virtual ~zarn_client_callback();
// virtual char* callback(void* data, int type) = 0;`, so a host written that way works with us.
//   Windows (Visual C++): slot 0 the scalar deleting destructor, thiscall (this, unsigned int
//                         flags) returning this, bit 0 of flags set: free the memory as well;
//                         slot 1 callback, thiscall. Nothing else.
//   Linux (GCC, Clang):   slots 0 and 1 the complete and the deleting destructor, slot 2 callback.
// GCC and Clang for the GNU ABI on Windows (MinGW) would give the destructor two entries there
// too, so for them slot 0 is spelt out as Visual C++ lays it out; their own destructor entries
// come after callback, where no host looks.
//
// Includes nothing, so that a host or a script built without a standard library can use it.
#pragma once

#if defined(_WIN32) && !defined(_MSC_VER)
#define ZARN_EXPLICIT_DELETING_DESTRUCTOR 1
#else
#define ZARN_EXPLICIT_DELETING_DESTRUCTOR 0
#endif

// The channel's type codes: the type argument of callback.
namespace zarn_type {
constexpr int command = 0;   // script to host: a command text; the result is the host's reply
constexpr int revertive = 1; // host to script: a revertive record
constexpr int button = 2;    // host to script: a button record
constexpr int parent = 3;    // host to script: a parent command text; the result is the reply
constexpr int timer = 4;     // host to script: the timer id, carried in the pointer value itself
constexpr int handBack = 5;  // either way: a reply handed back to the side that allocated it
constexpr int type6 = 6;     // host to script: data the script passes on unread
constexpr int type7 = 7;     // host to script: data the script passes on unread
} // namespace zarn_type

class zarn_client_callback {
public:
#if ZARN_EXPLICIT_DELETING_DESTRUCTOR
    // Slot 0: destroys the object (through the destructor below, so the most derived class's
    // tear-down runs in full) and frees it when bit 0 of flags is set. Returns this.
    virtual void* scalar_deleting_destructor(unsigned int flags) {
        if ((flags & 1u) != 0) {
            delete this;
        } else {
            this->~zarn_client_callback();
        }
        return this;
    }
#else
    // The owner ends the object through the interface.
    virtual ~zarn_client_callback() = default;
#endif

    // One call on the channel: data and a type code in, a text pointer or null out.
    // Script to host: zarn_type::command sends a command text (valid during the call only; the
    // result is the host's reply, owned by the host); zarn_type::handBack returns a reply.
    // Host to script: zarn_type::revertive to zarn_type::type7 (see zarn_script_helper).
    virtual char* callback(void* data, int type) = 0;

#if ZARN_EXPLICIT_DELETING_DESTRUCTOR
protected:
    // Only slot 0 may be used to destroy an object seen through the interface: an object built
    // by another compiler has no entry here.
    virtual ~zarn_client_callback() = default;
#endif
};

// Destroys and frees an object received through the interface, the one way that is right for
// the target (slot 0 with bit 0 set, as Visual C++ `delete` calls it). Null is ignored.
inline void zarn_destroy(zarn_client_callback* object) {
#if ZARN_EXPLICIT_DELETING_DESTRUCTOR
    if (object != nullptr) {
        object->scalar_deleting_destructor(1u);
    }
#else
    delete object;
#endif
}

// A deleter for owning pointers to objects received through the interface.
struct zarn_client_deleter {
    void operator()(zarn_client_callback* object) const { zarn_destroy(object); }
};
