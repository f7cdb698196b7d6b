# The verbs from the command line, as a developer uses them: a session recorded with --capture,
# replayed against its build and a changed one, turned into a scenario that runs; the exit
# statuses of captures cut short, with no call, or that are no regular file; the scenario writer
# never leaving out a call in silence.
#   cmake -DPANELHOST=panelhost -DLIBRARY=Vantrel -DCHANGED=Vantrel_changed -DSCENARIO=demo.scn
#         -DWORK=dir [-DEMULATOR=wine] -P command_line.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/panelhost_steps.cmake)

step(0 "0 failed" --strict --library ${LIBRARY} --scenario ${SCENARIO} --capture demo.capture)
step(0 "no divergence" replay demo.capture ${LIBRARY})
step(1 "the build leaves the capture here" replay demo.capture ${CHANGED})
# A file of the user's beside the scenario is left as it is.
file(WRITE ${WORK}/again.scn.steps "the user's own\n")
step(0 "every call of the host a step; run it with --facility again.facility.json"
     replay demo.capture --to-scenario again.scn)
file(READ ${WORK}/again.scn.steps kept)
if(NOT kept STREQUAL "the user's own\n")
    message(FATAL_ERROR "the scenario writer changed again.scn.steps beside the scenario")
endif()
step(0 "0 failed" --strict --library ${LIBRARY} --facility again.facility.json
     --scenario again.scn)
# Without the facility it names, the run says which file to pass.
step(0 "again.scn:8: the scenario is made for the facility in again.facility.json; without "
     --library ${LIBRARY} --scenario again.scn)

# The scenario's layouts: the capture's panel directory when this machine has it, else those
# panelhost ships with; never none in silence. A capture made where its panel directory is not
# here still keeps every press.
file(READ ${WORK}/demo.capture whole)
string(REGEX REPLACE "h>s load \"[^\"]*\"" "h>s load \"/no/such/panels\"" moved "${whole}")
file(WRITE ${WORK}/moved.capture "${moved}")
step(0 "every call of the host a step" replay moved.capture --to-scenario moved.scn)
# Layouts that lack the panel's controls: the presses cannot be steps, and nothing is written
# unless they may be left out, which the scenario's first lines then say.
file(MAKE_DIRECTORY ${WORK}/no_layouts)
step(4 "presses (lines " replay moved.capture --to-scenario lacking.scn --panel-dir no_layouts)
step(4 "name the panel directory of the session, --panel-dir DIR, or leave those calls out of "
     replay moved.capture --to-scenario lacking.scn --panel-dir no_layouts)
if(EXISTS ${WORK}/lacking.scn OR EXISTS ${WORK}/lacking.facility.json)
    message(FATAL_ERROR "a scenario that leaves out calls was written without --leave-out-steps")
endif()
step(0 "as its first lines say" replay moved.capture --to-scenario lacking.scn
     --panel-dir no_layouts --leave-out-steps)
file(READ ${WORK}/lacking.scn header LIMIT 2000)
if(NOT header MATCHES "# Left out, as --leave-out-steps asked, because no step can make them: ")
    message(FATAL_ERROR "the scenario's first lines do not say what was left out:\n${header}")
endif()

# A capture cut while its last line was written: compared to its end, with a status of its own.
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
if(NOT EMULATOR)
    execute_process(COMMAND mkfifo ${WORK}/fifo.capture RESULT_VARIABLE made)
    if(made EQUAL 0)
        step(2 "fifo.capture: a FIFO (named pipe), not a regular file" replay fifo.capture
             ${LIBRARY})
    endif()
    step(2 "/dev/zero: a character device, not a regular file" replay /dev/zero ${LIBRARY})
endif()
