# How many of the fault builds diff tells from the real panel with one seed:
#   cmake -DPANELHOST=panelhost -DLIBRARY=Vantrel.so -DFAULTS=dir -DSEED=1 -DEVENTS=20000
#         -P power.cmake
# FAULTS is the folder of the Vantrel_fault_*.so modules.
cmake_minimum_required(VERSION 3.25)
file(GLOB modules ${FAULTS}/Vantrel_fault_*.so)
set(found 0)
set(missed "")
list(LENGTH modules all)
foreach(module IN LISTS modules)
    get_filename_component(name ${module} NAME_WE)
    string(REPLACE "Vantrel_fault_" "" name ${name})
    execute_process(COMMAND ${PANELHOST} diff ${LIBRARY} ${module} --seed ${SEED} --events ${EVENTS}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 1)
        math(EXPR found "${found} + 1")
        string(REGEX MATCH "the builds differ in [^\n]*" where "${out}")
        message("found   ${name}: ${where}")
    else()
        list(APPEND missed ${name})
        message("missed  ${name} (exit ${rc})")
    endif()
endforeach()
message("${found} of ${all} faults found with seed ${SEED} and ${EVENTS} events")
