// Vantrel with one behaviour changed: timer ticks are ignored, so an armed take does not flash.
// The tests of replay and diff need a build that differs from the real one in one place.
#include <new>

#include "Vantrel.h"
#include "host_link/export.h"

namespace {

class ChangedVantrel final : public Vantrel {
public:
    using Vantrel::Vantrel;
    void timerEvent(int) override {}
};

} // namespace

ZARN_SCRIPT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                 const char* panelDirectory) {
    return new (std::nothrow) ChangedVantrel(host, panelDirectory);
}
