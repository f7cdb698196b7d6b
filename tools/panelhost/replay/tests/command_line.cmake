# The verbs from the command line, as a developer uses them: a session recorded with --capture,
# replayed against its build and a changed one, diffed, turned into a scenario that runs; the
# exit statuses of captures cut short, with no call, or that are no regular file; and diff of
# two builds whose string libraries differ in an export (OTHER, OTHER_CHANGED), each in a
# namespace of the loader of its own unless OWN_NAMESPACE is OFF.
#   cmake -DPANELHOST=panelhost -DLIBRARY=Vantrel -DCHANGED=Vantrel_changed -DSCENARIO=demo.scn
#         -DWORK=dir [-DEMULATOR=wine] [-DOTHER=... -DOTHER_CHANGED=... -DOWN_NAMESPACE=ON]
#         -P command_line.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/expect_command.cmake)

# Runs panelhost with the arguments; the exit status must be expected and the output must hold
# the text.
function(step expected text)
    expect_command(${expected} "${text}" ${PANELHOST} ${ARGN})
endfunction()

step(0 "0 failed" --strict --library ${LIBRARY} --scenario ${SCENARIO} --capture demo.capture)
step(0 "no divergence" replay demo.capture ${LIBRARY})
step(1 "the build leaves the capture here" replay demo.capture ${CHANGED})
step(1 "the builds differ in h>s tick 1" diff ${LIBRARY} ${CHANGED} --capture demo.capture)
step(0 "no difference" diff ${LIBRARY} ${LIBRARY} --capture demo.capture)
step(0 "0 calls left out), to run with --facility again.facility.json"
     replay demo.capture --to-scenario again.scn)
step(0 "0 failed" --strict --library ${LIBRARY} --facility again.facility.json
     --scenario again.scn)

# A capture cut while its last line was written: compared to its end, with a status of its own.
file(READ ${WORK}/demo.capture whole)
string(LENGTH "${whole}" length)
math(EXPR cut "${length} - 3")
string(SUBSTRING "${whole}" 0 ${cut} text)
file(WRITE ${WORK}/cut.capture "${text}")
step(3 "the capture ends early at line" replay cut.capture ${LIBRARY})
step(3 "alike to the end of the capture at line" replay cut.capture ${LIBRARY})
file(WRITE ${WORK}/empty.capture "zarn-capture 1\n# nothing recorded\n")
step(2 "empty.capture: the capture holds no call" replay empty.capture ${LIBRARY})
step(2 "no-such.capture: no such file" replay no-such.capture ${LIBRARY})
file(MAKE_DIRECTORY ${WORK}/folder.capture)
step(2 "folder.capture: a directory, not a file" replay folder.capture ${LIBRARY})
step(2 "folder.capture: a directory, not a file" diff ${LIBRARY} ${LIBRARY} --capture folder.capture)
if(NOT EMULATOR)
    execute_process(COMMAND mkfifo ${WORK}/fifo.capture RESULT_VARIABLE made)
    if(made EQUAL 0)
        step(2 "fifo.capture: a FIFO (named pipe), not a regular file" replay fifo.capture
             ${LIBRARY})
    endif()
    step(2 "/dev/zero: a character device, not a regular file" replay /dev/zero ${LIBRARY})
endif()
# Each program under an emulator starts slowly; replay_tests makes random events there.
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
