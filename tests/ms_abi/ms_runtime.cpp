// The global allocation functions under their Microsoft names, on the C runtime's heap, and the
// helpers both test programs share.
#include "ms_runtime.h"

void* operator new(unsigned int size) {
    return malloc(size != 0 ? size : 1);
}
void* operator new[](unsigned int size) {
    return malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept {
    free(block);
}
void operator delete(void* block, unsigned int) noexcept {
    free(block);
}
void operator delete[](void* block) noexcept {
    free(block);
}
void operator delete[](void* block, unsigned int) noexcept {
    free(block);
}

char* copyText(const char* text) {
    const unsigned int n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    memcpy(copy, text, n);
    return copy;
}
