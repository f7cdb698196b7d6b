#include "host/slot_call.h"

#if PANELHOST_SLOT_CALL

// void* panelhost_thiscall(void* function, void* object, int count, const uint32_t* arguments,
//                          int* popped), cdecl: pushes the arguments (the last first), calls
// function with object in ECX, stores how many bytes the callee took off the stack, and puts
// the stack back where it was, whatever the callee did with it.
extern "C" void* panelhost_thiscall(void* function, void* object, int count,
                                    const std::uint32_t* arguments, int* popped);

asm(R"(
    .text
    .globl _panelhost_thiscall
    .def _panelhost_thiscall; .scl 2; .type 32; .endef
_panelhost_thiscall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 20(%ebp), %edx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  movl %esp, %esi
    movl 12(%ebp), %ecx
    call *8(%ebp)
    movl %esp, %edx
    subl %esi, %edx
    movl 24(%ebp), %ecx
    movl %edx, (%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace panelhost::validate {

SlotCall callSlot(void* object, int slot, const std::uint32_t* arguments, int count) {
    void** table = *static_cast<void***>(object);
    SlotCall call;
    call.pushedBytes = 4 * count;
    call.result = panelhost_thiscall(table[slot], object, count, arguments, &call.poppedBytes);
    return call;
}

SlotCall callFunction(void* function, const std::uint32_t* arguments, int count) {
    SlotCall call;
    call.pushedBytes = 4 * count;
    call.result = panelhost_thiscall(function, nullptr, count, arguments, &call.poppedBytes);
    return call;
}

} // namespace panelhost::validate

#endif
