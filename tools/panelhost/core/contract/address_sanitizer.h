// PANELHOST_ASAN is defined when this program is built with AddressSanitizer, as either
// compiler says it: what the sanitizer replaces (the allocator), what it cannot do (a library
// in a namespace of the loader of its own) and what it can (poison a reply handed back) depend
// on it.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANELHOST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PANELHOST_ASAN)
#define PANELHOST_ASAN 1
#endif
