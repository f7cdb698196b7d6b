/*
 * Keeps one side per thread; each scope restores the side it found, so nested calls unwind
 * correctly.
 */
#include "running_side.h"

namespace panelhost {
namespace {

thread_local Side current = Side::Script;

} // namespace

Side runningSide() {
    return current;
}

RunningSide::RunningSide(Side side) : previous_(current) {
    current = side;
}

RunningSide::~RunningSide() {
    current = previous_;
}

} // namespace panelhost
