# The verbs from the command line, as a developer uses them: a session recorded with --capture,
# replayed against its build and a changed one, diffed, turned into a scenario that runs.
#   cmake -DPANELHOST=panelhost -DLIBRARY=Vantrel -DCHANGED=Vantrel_changed -DSCENARIO=demo.scn
#         -DWORK=dir [-DEMULATOR=wine] -P command_line.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs panelhost with the arguments; the exit status must be expected and the output must hold
# the text.
function(step expected text)
    execute_process(COMMAND ${EMULATOR} ${PANELHOST} ${ARGN} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc STREQUAL expected)
        message(FATAL_ERROR "panelhost ${ARGN}\nexited ${rc}, not ${expected}\n${out}\n${err}")
    endif()
    string(FIND "${out}${err}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "panelhost ${ARGN}\ndoes not say \"${text}\":\n${out}\n${err}")
    endif()
endfunction()

step(0 "0 failed" --strict --library ${LIBRARY} --scenario ${SCENARIO} --capture demo.capture)
step(0 "no divergence" replay demo.capture ${LIBRARY})
step(1 "the build leaves the capture here" replay demo.capture ${CHANGED})
step(1 "the builds differ in h>s tick 1" diff ${LIBRARY} ${CHANGED} --capture demo.capture)
step(0 "no difference" diff ${LIBRARY} ${LIBRARY} --capture demo.capture)
step(0 "0 calls left out" replay demo.capture --to-scenario again.scn)
step(0 "0 failed" --strict --library ${LIBRARY} --scenario again.scn)
step(2 "no-such.capture: cannot be read" replay no-such.capture ${LIBRARY})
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
