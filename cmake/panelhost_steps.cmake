# For scripts run with cmake -P that try panelhost's commands: the folder WORK made anew, and
# step(EXPECTED TEXT ARGS...) runs panelhost (PANELHOST) with the arguments in it, as
# expect_command does: the exit status must be EXPECTED and what it prints must hold TEXT.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/expect_command.cmake)

function(step expected text)
    expect_command(${expected} "${text}" ${PANELHOST} ${ARGN})
endfunction()
