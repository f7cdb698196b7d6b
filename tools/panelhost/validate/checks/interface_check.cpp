/*
 * Tests whether a script library and its host agree on the binary layout of the interface object:
 * which vtable slot holds what, and who takes arguments off the stack. Where slot calls are built
 * in, the export, then slot 1, then slot 0 are called by number with hand-built arguments, and the
 * stack bytes each call pops are measured. The library meanwhile holds a hand-laid host object
 * that remembers the first wrong slot it used. Elsewhere one ordinary virtual call shows whether
 * callback's slot really holds a destructor. Destruction comes last on both paths, because nothing
 * may touch the object afterwards.
 */
#include "checks/interface_check.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "host/script_run.h"
#include "host/slot_call.h"
#include "host/validating_host.h"
#include "script_call.h"

namespace panelhost::validate {
namespace {

// A type code the script must answer with null and nothing sent.
constexpr int oddType = 1000;

// Passed to skip, not violation: a library that does not open says nothing about its layout.
constexpr const char* noLibrary =
    "the library cannot be opened or has no export; the export check says why";

#if PANELHOST_SLOT_CALL

constexpr const char* howToFix =
    "A Windows host, built with Visual C++, calls slot 0 of the interface as the scalar deleting "
    "destructor (thiscall, one unsigned int flags argument, returning the object) and slot 1 as "
    "callback (thiscall); GCC and Clang for MinGW give a plain virtual destructor two entries "
    "and put callback in slot 2. Build the library with Visual C++, or declare slot 0 in that "
    "form, as host_link/include/host_link/zarn_client_callback.h does for MinGW.";

// A host object whose slots are laid out by hand: slot 1 is callback, as in a Visual C++ host;
// slots 2 and 3 catch a library that looks for callback after two destructor entries, and
// answer as callback, so that the library can go on.
class ProbeHost {
public:
    // Holds both arguments by reference, so the context and the host must outlive the probe.
    ProbeHost(CheckContext& context, ValidatingHost& host) : context_(context), host_(host) {}
    ProbeHost(const ProbeHost&) = delete;
    ProbeHost& operator=(const ProbeHost&) = delete;

    // Slot numbers follow the declaration order of the virtual functions, so these four must stay
    // first and in this order, with no virtual destructor or base class ahead of them. This one
    // returns the object, as a deleting destructor does, but destroys nothing: the probe is a
    // local of windowsCheck and is still read after the library's calls.
    virtual void* slot0(unsigned int) {
        misused(0);
        return this;
    }
    virtual char* slot1(void* data, int type) { return host_.callback(data, type); }
    virtual char* slot2(void* data, int type) {
        misused(2);
        return host_.callback(data, type);
    }
    virtual char* slot3(void* data, int type) {
        misused(3);
        return host_.callback(data, type);
    }

    // The two classes are unrelated; the cast works only because the library reaches its host
    // through the vtable pointer at the start of the object. Data members are never looked at from
    // that side.
    zarn_client_callback* asHost() { return reinterpret_cast<zarn_client_callback*>(this); }
    int misusedSlot() const { return misusedSlot_; }
    // The event in which it first happened.
    const std::string& misusedIn() const { return misusedIn_; }

private:
    // Keeps the first misuse only. The event is turned into text at once, because the context will
    // have moved on to another event by the time windowsCheck reports it.
    void misused(int slot) {
        if (misusedSlot_ < 0) {
            misusedSlot_ = slot;
            misusedIn_ =
                "event " + std::to_string(context_.event()) + " (" + context_.eventWhat() + ")";
        }
    }

    CheckContext& context_;
    ValidatingHost& host_;
    int misusedSlot_ = -1;
    std::string misusedIn_;
};

// Arguments are passed as 32-bit stack words, so this keeps a whole pointer only where pointers
// are 32 bits wide.
std::uint32_t pointerBits(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Makes one call into the script and tells the check how long it took.
template <class Call> SlotCall timed(CheckContext& context, Call&& call) {
    // The span covers everything inside the call, including the time the host spends answering
    // callbacks the script makes meanwhile.
    const auto start = std::chrono::steady_clock::now();
    SlotCall result = call();
    context.timed(std::chrono::steady_clock::now() - start);
    return result;
}

std::string bytes(int n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Slot 1 as callback with a type code that asks for nothing, then slot 0 as the scalar deleting
// destructor, as `delete` calls it.
void callSlots(CheckContext& context, ValidatingHost& host, zarn_client_callback* object) {
    const std::string what = "callback with type " + std::to_string(oddType) + " through slot 1";
    context.beginEvent(what);
    // Commands sent while the script was loading are already in the count, so only the difference
    // belongs to this call.
    const std::uint64_t before = host.commandCount();
    SlotCall first;
    {
        ScriptCall call(host, ScriptCallInfo::callback(oddType, nullptr));
        // Data (null) first, then the type, two words or 8 bytes in all; the object is handed over
        // separately, since thiscall passes it in a register.
        const std::uint32_t arguments[] = {0, static_cast<std::uint32_t>(oddType)};
        first = timed(context, [&] { return callSlot(object, 1, arguments, 2); });
        call.setResult(first.result);
    }
    const std::uint64_t sent = host.commandCount() - before;
    // Tested before the stack balance, because a destructor without arguments would leave all 8
    // bytes in place too, and the less exact message below would hide the real cause.
    if (host.tornDown()) {
        context.violation(
            Rule::Interface,
            "slot 1 of the script object is its deleting destructor, not callback: the call of "
            "callback through slot 1, as a Visual C++ host makes it, destroyed the object (it "
            "sent " +
                std::to_string(sent) + (sent == 1 ? " command" : " commands") +
                ", \"AS\" among them) and took " + bytes(first.poppedBytes) + " of its " +
                bytes(first.pushedBytes) +
                " of arguments off the caller's stack. The library "
                "lays its vtable out as GCC and Clang do for MinGW. " +
                howToFix);
        return; // the object is gone
    }
    if (!first.balanced()) {
        context.violation(Rule::Interface,
                          "the call of callback through slot 1 took " + bytes(first.poppedBytes) +
                              " of its " + bytes(first.pushedBytes) +
                              " of arguments off the caller's stack: callback must be a thiscall "
                              "member function (the object in ECX, data and type on the stack, "
                              "taken off by the callee). " +
                              howToFix);
        return; // what slot 1 is cannot be told; nothing more is called
    }
    // The call was balanced and the object survived, so this breach does not stop the destruction
    // below. With a text returned and 2 commands sent, the message reads "returned a text and sent
    // 2 commands".
    if (sent != 0 || first.result != nullptr) {
        context.violation(Rule::Interface,
                          "the call of callback through slot 1 with type " +
                              std::to_string(oddType) +
                              (first.result != nullptr ? " returned a text" : "") +
                              (first.result != nullptr && sent != 0 ? " and" : "") +
                              (sent != 0 ? " sent " + std::to_string(sent) + " commands" : "") +
                              "; slot 1 must be callback, which returns null for such a type "
                              "code and sends nothing");
    }

    context.beginEvent("destruction through slot 0 with flags 1");
    SlotCall last;
    {
        ScriptCall call(host, ScriptCallInfo::destruction());
        // Bit 0 of the flags asks the deleting destructor to free the memory as well as run the
        // destructor.
        const std::uint32_t flags[] = {1};
        last = timed(context, [&] { return callSlot(object, 0, flags, 1); });
    }
    if (!last.balanced()) {
        context.violation(Rule::Interface,
                          "slot 0, called as the scalar deleting destructor with flags 1 (what "
                          "`delete` passes), took " +
                              bytes(last.poppedBytes) + " of its " + bytes(last.pushedBytes) +
                              " of arguments off the caller's stack. " + howToFix);
    } else if (!host.tornDown()) {
        // Only a note: a quiet destruction does not show that the slot is wrong.
        context.note("slot 0 sent no \"AS\" when it destroyed the object");
    }
}

void windowsCheck(CheckContext& context) {
    std::string error;
    const ScriptLibrary* library = openedLibrary(context.options().library, error);
    if (library == nullptr) {
        context.skip(noLibrary);
        return;
    }
    ValidatingHost host(context, checkFacility(), context.options().panelDir, context.rng().next());
    ProbeHost probe(context, host);
    // Bound for the whole function, so that the characters behind c_str() stay in place for the
    // load and the later calls.
    const std::string& directory = host.panelDirectoryText();

    // The export, called as a C function (cdecl) and measured like the slots.
    context.beginEvent("load_zarn_client_script");
    SlotCall made;
    {
        ScriptCall call(host, ScriptCallInfo::load(directory.c_str()));
        const std::uint32_t arguments[] = {pointerBits(probe.asHost()),
                                           pointerBits(directory.c_str())};
        made = timed(context, [&] {
            return callFunction(reinterpret_cast<void*>(library->entryPoint()), arguments, 2);
        });
        call.setResult(made.result);
    }
    auto* object = static_cast<zarn_client_callback*>(made.result);
    // Under cdecl the caller removes the arguments, so the right count is 0; a __stdcall export
    // would take both words, 8 bytes. The object may still be good, so the slots are tried all the
    // same.
    if (made.poppedBytes != 0) {
        context.violation(Rule::Interface,
                          "load_zarn_client_script took " + bytes(made.poppedBytes) + " of its " +
                              bytes(made.pushedBytes) +
                              " of arguments off the caller's stack: it is declared __stdcall "
                              "(WINAPI) or in another convention in which the callee takes them. "
                              "A host calls it as a plain C function (cdecl): declare it extern "
                              "\"C\" without a calling convention (ZARN_SCRIPT_EXPORT in "
                              "host_link/export.h)");
    }
    if (object == nullptr) {
        context.skip("the export returned null; the export check reports it");
    } else {
        callSlots(context, host, object);
    }
    // How the library calls its host: the same fault as its own layout, seen from the other side.
    if (probe.misusedSlot() >= 0) {
        // Read before the next violation is added, which would itself count as one. It keeps the
        // long advice from being repeated when an earlier breach was reported.
        const bool told = context.violated(Rule::Interface);
        context.violation(Rule::Interface,
                          "in " + probe.misusedIn() + " the library called slot " +
                              std::to_string(probe.misusedSlot()) + " of its host's object" +
                              (probe.misusedSlot() == 0
                                   ? ", the destructor of a Visual C++ host"
                                   : " as callback, which a Visual C++ host has in slot 1") +
                              "." + (told ? "" : std::string(" ") + howToFix));
    }
    // Reached after early returns from callSlots too, so the commands of a failed check are
    // counted as well.
    context.countCommands(host.commandCount());
}

#else

// The platform's own C++ ABI: callback and the destructor are reached as a host compiled with
// the interface's plain declaration reaches them.
void nativeCheck(CheckContext& context) {
    std::string error;
    if (openedLibrary(context.options().library, error) == nullptr) {
        context.skip(noLibrary);
        return;
    }
    auto run = newRun(context, true);
    if (!run->create()) {
        context.skip("the export returned null; the export check reports it");
        return;
    }
    run->raw(nullptr, oddType);
    // Returning here also skips run->destroy(), which would destroy the object a second time.
    if (run->host()->tornDown()) {
        run->abandon(); // it destroyed itself
        context.violation(
            Rule::Interface,
            "the call of callback through the slot this platform's C++ ABI gives it (slot 2, "
            "after the complete and the deleting destructor) destroyed the object (it sent "
            "\"AS\"): the library's vtable has another layout. Build it with this platform's "
            "C++ compiler against the interface's plain declaration: a virtual destructor, then "
            "callback.");
        return;
    }
    run->destroy();
}

#endif

} // namespace

// Each build contains just one of the two functions, so this choice must use the same macro as
// their definitions.
void interfaceCheck(CheckContext& context) {
#if PANELHOST_SLOT_CALL
    windowsCheck(context);
#else
    nativeCheck(context);
#endif
}

} // namespace panelhost::validate
