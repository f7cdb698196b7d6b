// What the Microsoft-ABI test programs use of the C runtime and of Windows. They are built the
// way a Visual C++ host or panel is, but with no standard header, so the few functions they call
// are declared here; MinGW links them against msvcrt and KERNEL32.
#pragma once

extern "C" {
void* malloc(unsigned int size);
void free(void* block);
int printf(const char* format, ...);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, unsigned int n);
unsigned int strlen(const char* text);
void* memcpy(void* to, const void* from, unsigned int n);
char* strchr(const char* text, int c);

void* __stdcall LoadLibraryA(const char* file);
void* __stdcall GetProcAddress(void* module, const char* name);
int __stdcall FreeLibrary(void* module);
}

// A copy of text in memory from malloc.
char* copyText(const char* text);
