// The validator's tests, with the entry point of a check's process: on Windows the runner
// starts the running program again for each check, as panelhost validate does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/check_child.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
    if (std::vector<std::string> arguments(argv + 1, argv + argc);
        panelhost::validate::isCheckChild(arguments)) {
        return panelhost::validate::checkChildMain(std::move(arguments));
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
