# The road of a session from the field to a regression test: the Microsoft-ABI host drives
# Vantrel.dll through the tap, the capture becomes a scenario and the facility the host showed,
# and the scenario passes against the build and fails against one with a changed behaviour.
#   cmake -DHOST=ms_abi_host.exe -DTAP=tap.dll -DPANEL=Vantrel.dll -DCHANGED=Vantrel_changed.dll
#         -DPANELHOST=panelhost.exe -DWORK=dir [-DEMULATOR=wine] -P field_scenario.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${TAP} ${WORK}/tap.dll)
file(WRITE ${WORK}/tap.tap "library = ${PANEL}\ncapture = field.capture\n")

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/expect_command.cmake)

# Runs a program under the emulator in the folder; the exit status must be expected and the
# output must hold the text.
function(run expected text)
    expect_command(${expected} "${text}" ${ARGN})
endfunction()

run(0 "every check passed" ${HOST} ${WORK}/tap.dll)
# The host's calls of types no scenario makes are left out, and said so.
run(4 "no scenario step can make 3 calls of another type" ${PANELHOST} replay field.capture
    --to-scenario field.scn)
run(0 "without 3 calls of another type (lines " ${PANELHOST} replay field.capture
    --to-scenario field.scn --leave-out-steps)
run(0 " 0 failed, 0 host errors, 0 warnings" ${PANELHOST} --strict --library ${PANEL}
    --facility field.facility.json --scenario field.scn)
run(1 "panelhost: failed (" ${PANELHOST} --quiet --library ${CHANGED}
    --facility field.facility.json --scenario field.scn)
