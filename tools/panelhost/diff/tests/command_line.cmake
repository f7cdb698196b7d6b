# diff from the command line, as a developer uses it: a session recorded with --capture and
# diffed against the same build and a changed one; the shortened difference of the storms
# written as a scenario with its facility, which runs; and diff of two builds whose string
# libraries differ in an export (OTHER, OTHER_CHANGED), each in a namespace of the loader of its
# own unless OWN_NAMESPACE is OFF.
#   cmake -DPANELHOST=panelhost -DLIBRARY=Vantrel -DCHANGED=Vantrel_changed -DSCENARIO=demo.scn
#         -DWORK=dir [-DEMULATOR=wine] [-DOTHER=... -DOTHER_CHANGED=... -DOWN_NAMESPACE=ON]
#         -P command_line.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/panelhost_steps.cmake)

step(0 "0 failed" --strict --library ${LIBRARY} --scenario ${SCENARIO} --capture demo.capture)
step(1 "the builds differ in h>s tick 1" diff ${LIBRARY} ${CHANGED} --capture demo.capture)
step(0 "no difference" diff ${LIBRARY} ${LIBRARY} --capture demo.capture)
file(MAKE_DIRECTORY ${WORK}/folder.capture)
step(2 "folder.capture: a directory, not a file" diff ${LIBRARY} ${LIBRARY} --capture folder.capture)

# Each program under an emulator starts slowly; diff_tests makes random events there.
if(NOT EMULATOR)
    # The shortened difference as a scenario, run with the facility its stretch drew: the
    # real panel keeps it, the changed one fails it.
    step(1 "the builds differ in" diff ${LIBRARY} ${CHANGED} --seed 3 --events 300
         --write-facility drawn.json --write-scenario shortened.scn)
    step(0 "0 failed" --library ${LIBRARY} --facility drawn.json --scenario shortened.scn)
    step(1 "expectation failed" --library ${CHANGED} --facility drawn.json
         --scenario shortened.scn)
    step(0 "no difference" diff ${LIBRARY} ${LIBRARY} --seed 3 --events 300)
endif()

# Two builds whose string libraries have one file name and differ in an export.
if(OTHER)
    if(OWN_NAMESPACE)
        step(0 "no difference" diff ${LIBRARY} ${OTHER} --capture demo.capture)
        step(0 "no difference" diff ${LIBRARY} ${OTHER} --seed 3 --events 300)
        step(1 "the builds differ in h>s tick" diff ${LIBRARY} ${OTHER_CHANGED} --capture demo.capture)
        step(1 "the builds differ in" diff ${OTHER} ${OTHER_CHANGED} --seed 3 --events 300)
    else()
        # One namespace for both: the second build binds the first's string library.
        step(2 "undefined symbol" diff ${LIBRARY} ${OTHER} --seed 3 --events 300)
    endif()
endif()
