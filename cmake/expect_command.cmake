# For scripts run with cmake -P: runs a command in the folder WORK (under EMULATOR when it is
# set, Wine for a cross build); its exit status must be the one expected and what it prints must
# hold the text.
function(expect_command expected text)
    execute_process(COMMAND ${EMULATOR} ${ARGN} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc STREQUAL expected)
        message(FATAL_ERROR "${ARGN}\nexited ${rc}, not ${expected}\n${out}\n${err}")
    endif()
    string(FIND "${out}${err}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${ARGN}\ndoes not say \"${text}\":\n${out}\n${err}")
    endif()
endfunction()
