// Starts a script library against a host that answers every command at once, delivers a
// number of revertives (slot after slot of the ranges the panel registers, each a new value),
// and tears the library down: the panel's own time and memory for that many events.
//   panel_driver LIBRARY EVENTS
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_link/host_records.h"
#include "host_link/zarn_client_callback.h"
#include "instant_host.h"

namespace {

using LoadFunction = zarn_client_callback* (*)(zarn_client_callback*, const char*);

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: panel_driver LIBRARY EVENTS\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto load =
        library ? reinterpret_cast<LoadFunction>(dlsym(library, "load_zarn_client_script"))
                : nullptr;
    if (load == nullptr) {
        std::fprintf(stderr, "panel_driver: %s: %s\n", argv[1], library ? "no export" : dlerror());
        return 2;
    }
    const long long events = std::atoll(argv[2]);
    bench::InstantHost host;
    zarn_client_callback* script = load(&host, "panels");
    if (script == nullptr) {
        std::fprintf(stderr, "panel_driver: %s gave no script object\n", argv[1]);
        return 1;
    }
    std::vector<char> storage(offsetof(revertive_record, text) + 8);
    auto* record = reinterpret_cast<revertive_record*>(storage.data());
    record->device = 12;
    char* text = storage.data() + offsetof(revertive_record, text);
    for (long long i = 0; i < events; ++i) {
        record->index = 101 + static_cast<int>(i % 728); // slots 101 to 828
        std::snprintf(text, 8, "%d", static_cast<int>(i % 1000));
        script->callback(record, zarn_type::revertive);
    }
    zarn_destroy(script);
    return 0;
}
