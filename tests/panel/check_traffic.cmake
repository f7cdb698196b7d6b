# Runs a shipped scenario in the emulator with a capture and compares what the panel sent (each
# command with the host's reply, each hand-back) with the committed traffic: the start-up with
# common_startup.traffic, which every shipped scenario shares, the rest with SCENARIO.traffic. With
# -DUPDATE=ON it writes the two files instead (after a change meant to alter the traffic).
#   cmake -DPANELHOST=... -DLIBRARY=... -DPANELS=DIR -DSCENARIO=X.scn -DGOLDEN=DIR -DWORK=DIR
#         [-DUPDATE=ON] -P check_traffic.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(name ${SCENARIO} NAME_WE)
set(capture ${WORK}/${name}.capture)
execute_process(COMMAND ${PANELHOST} --quiet --library ${LIBRARY} --panel-dir ${PANELS}
                        --scenario ${SCENARIO} --capture ${capture}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SCENARIO} failed in the emulator:\n${out}")
endif()

# The panel's side, its times and indentation dropped, the panel directory named alike on every
# machine; the load's return is kept as the end of the start-up.
file(STRINGS ${capture} lines REGEX "^ *[0-9.]+ +(s>h |h>s return object$)")
list(TRANSFORM lines REPLACE "^ *[0-9.]+ +" "")
list(TRANSFORM lines REPLACE "${PANELS}" "<panels>")
list(FIND lines "h>s return object" end)
if(end EQUAL -1)
    message(FATAL_ERROR "${capture}: the load never returned")
endif()
list(SUBLIST lines 0 ${end} startupLines)
math(EXPR after "${end} + 1")
list(SUBLIST lines ${after} -1 scenarioLines)

set(differences)
foreach(part startupLines scenarioLines)
    if(part STREQUAL "startupLines")
        set(golden ${GOLDEN}/common_startup.traffic)
    else()
        set(golden ${GOLDEN}/${name}.traffic)
    endif()
    list(JOIN ${part} "\n" text)
    if(UPDATE)
        file(WRITE ${golden} "${text}\n")
        message(STATUS "wrote ${golden}")
        continue()
    endif()
    if(NOT EXISTS ${golden})
        list(APPEND differences "${golden} is missing (write it with -DUPDATE=ON)")
        continue()
    endif()
    file(READ ${golden} expected)
    if(NOT "${text}\n" STREQUAL "${expected}")
        get_filename_component(goldenName ${golden} NAME)
        file(WRITE ${WORK}/${name}.${goldenName} "${text}\n")
        list(APPEND differences "${WORK}/${name}.${goldenName} differs from ${golden} (diff them)")
    endif()
endforeach()
if(differences)
    list(JOIN differences "\n  " text)
    message(FATAL_ERROR "the panel's traffic in ${SCENARIO} changed:\n  ${text}")
endif()
