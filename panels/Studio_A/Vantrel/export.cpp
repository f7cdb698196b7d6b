/*
 * Creates the panel script for the host, or returns null when its memory cannot be allocated.
 */
#include <new>

#include "Vantrel.h"
#include "host_link/export.h"

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    return new (std::nothrow) Vantrel(host, panelDirectory);
}
