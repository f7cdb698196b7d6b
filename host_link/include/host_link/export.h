// Marks the script library's single export, under its plain undecorated name.
#pragma once

#if defined(_WIN32)
#define ZARN_SCRIPT_EXPORT extern "C" __declspec(dllexport)
#else
#define ZARN_SCRIPT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

class zarn_client_callback;

// Creates a new script object talking to host (may be null) with the given panel directory.
// The object belongs to the caller, who ends it through its virtual destructor. Null when the
// object cannot be allocated.
ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory);
