# One session through a copy of the built tap: sets up a folder with the tap and its side file,
# runs a host on it and checks the outcome.
#   cmake -DTAP=tap.so -DWORK=dir [-DSIDE="library = ...|capture = ..."] [-DNO_SIDE=ON]
#         -DHOST="program|args" (the word @TAP@ stands for the copy) [-DEMULATOR=wine]
#         [-DEXPECT_EXIT=0] [-DEXPECT_ONCE=text on the error output] [-DEXPECT_CAPTURE=name]
#         [-DTHEN="program|args"] -P tap_session.cmake
# Lists are joined by '|', which no path here holds.
cmake_minimum_required(VERSION 3.25)
foreach(list SIDE HOST THEN)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${TAP} NAME)
get_filename_component(base ${TAP} NAME_WE)
file(COPY_FILE ${TAP} ${WORK}/${name})
if(NOT NO_SIDE)
    list(JOIN SIDE "\n" side)
    file(WRITE ${WORK}/${base}.tap "# written by tap_session.cmake\n${side}\n")
endif()
if(NOT DEFINED EXPECT_EXIT)
    set(EXPECT_EXIT 0)
endif()

string(REPLACE "@TAP@" "${WORK}/${name}" host "${HOST}")
execute_process(COMMAND ${EMULATOR} ${host} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL EXPECT_EXIT)
    message(FATAL_ERROR "${host}\nexited ${rc}, not ${EXPECT_EXIT}\n${out}\n${err}")
endif()
if(DEFINED EXPECT_ONCE)
    string(FIND "${err}" "${EXPECT_ONCE}" first)
    string(FIND "${err}" "${EXPECT_ONCE}" last REVERSE)
    if(first EQUAL -1)
        message(FATAL_ERROR "the error output does not say \"${EXPECT_ONCE}\":\n${err}")
    elseif(NOT first EQUAL last)
        message(FATAL_ERROR "the error output says \"${EXPECT_ONCE}\" more than once:\n${err}")
    endif()
endif()
if(DEFINED EXPECT_CAPTURE AND NOT EXISTS ${WORK}/${EXPECT_CAPTURE})
    message(FATAL_ERROR "no capture ${WORK}/${EXPECT_CAPTURE}")
endif()
if(THEN)
    string(REPLACE "@TAP@" "${WORK}/${name}" then "${THEN}")
    execute_process(COMMAND ${EMULATOR} ${then} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${then}\nexited ${rc}\n${out}\n${err}")
    endif()
    message(STATUS "${out}")
endif()
