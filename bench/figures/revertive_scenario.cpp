#include "revertive_scenario.h"

#include <fstream>

namespace figures {

bool writeRevertiveScenario(const std::string& path, std::size_t revertives) {
    std::ofstream out(path);
    out << "# " << revertives << " revertives of slot 312, shown on panel 3 as UMD_ID\n"
        << "press 1 StAUMD\n"
        << "press 3 MtxDest 012\n";
    for (std::size_t i = 0; i < revertives; ++i) {
        // Each value differs from the one before, so that every revertive changes the view.
        out << "set 12 312 \"" << i % 1000 << "\"\n";
    }
    out.close();
    return static_cast<bool>(out);
}

} // namespace figures
