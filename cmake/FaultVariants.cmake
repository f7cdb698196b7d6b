# Fault variants: a copy of one source file of the project with one statement changed, made in
# the build tree and built beside the unchanged rest, to show that a judge tells it from the
# real build: diff the panel's variants, the project's own tests the variants of the code they
# test (the panel, the validator). A definition names the file, the text to change and what it
# becomes. When that text no longer stands exactly once in its file (the file was edited since),
# the variant cannot be made: its own test fails and says why, and the rest of the build goes on.

# fault_variant_source(NAME FILE path FROM text TO text OUT var)
#   Writes the changed copy of FILE (relative to the source tree) to
#   ${CMAKE_CURRENT_BINARY_DIR}/NAME/<its file name> and sets var to that path. When FROM does
#   not stand exactly once in FILE nothing is written, var is empty and var_WHY says why.
function(fault_variant_source name)
    cmake_parse_arguments(PARSE_ARGV 1 F "" "FILE;FROM;TO;OUT" "")
    set(source ${PROJECT_SOURCE_DIR}/${F_FILE})
    # The copy follows its file: an edit of the file configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(${F_OUT} "" PARENT_SCOPE)
    if(NOT EXISTS ${source})
        set(${F_OUT}_WHY "${F_FILE} does not exist" PARENT_SCOPE)
        return()
    endif()
    if(F_FROM STREQUAL "")
        set(${F_OUT}_WHY "the text to change is empty" PARENT_SCOPE)
        return()
    endif()
    file(READ ${source} text)
    string(REPLACE "${F_FROM}" "" without "${text}")
    string(LENGTH "${text}" full)
    string(LENGTH "${without}" rest)
    string(LENGTH "${F_FROM}" once)
    math(EXPR times "(${full} - ${rest}) / ${once}")
    if(NOT times EQUAL 1)
        set(${F_OUT}_WHY "the text to change stands ${times} times in ${F_FILE}, not once, so the \
fault cannot be made; change its definition to fit the file:\n${F_FROM}" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "${F_FROM}" "${F_TO}" changed "${text}")
    get_filename_component(base ${F_FILE} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}/${base})
    set(old "")
    if(EXISTS ${out})
        file(READ ${out} old)
    endif()
    if(NOT old STREQUAL changed)
        file(WRITE ${out} "${changed}")
    endif()
    set(${F_OUT} ${out} PARENT_SCOPE)
endfunction()

# fault_variant_unmade_test(NAME name WHAT text WHY reason TEST test)
#   The test of a fault that could not be made: it fails, naming the fault and why.
function(fault_variant_unmade_test)
    cmake_parse_arguments(PARSE_ARGV 0 F "" "NAME;WHAT;WHY;TEST" "")
    # One argument of the test's command: its line ends and semicolons kept.
    string(REPLACE "\n" "\\n" why "fault ${F_NAME} (${F_WHAT}): ${F_WHY}")
    string(REPLACE ";" "$<SEMICOLON>" why "${why}")
    add_test(NAME ${F_TEST} COMMAND ${CMAKE_COMMAND} "-DWHY=${why}"
             -P ${PANEL_FAULT_VARIANTS_DIR}/fault_unmade.cmake)
endfunction()

# fault_variant_test(NAME FILE path FROM text TO text WHAT text OWNER target OBJECTS target
#                    LIBRARIES target... [DEPENDS target...] CATCHES test)
#   The test program made of the OBJECTS library (a GoogleTest program's objects) is built again
#   with the changed copy of FILE first on its link line, so that the copy replaces the file of
#   OWNER, the static library that builds it; it is built after the DEPENDS targets (what the
#   real test program needs at its run). The test fault_NAME runs that program on the test
#   CATCHES (a GoogleTest name, as Suite.Test or Instance/Suite.Test/Row) and passes only when
#   that test fails: the project's tests catch the fault.
function(fault_variant_test name)
    cmake_parse_arguments(PARSE_ARGV 1 F "" "FILE;FROM;TO;WHAT;OWNER;OBJECTS;CATCHES"
                          "LIBRARIES;DEPENDS")
    fault_variant_source(${name} FILE ${F_FILE} FROM "${F_FROM}" TO "${F_TO}" OUT copy)
    if(NOT copy)
        fault_variant_unmade_test(NAME ${name} WHAT "${F_WHAT}" WHY "${copy_WHY}"
                                  TEST fault_${name})
        return()
    endif()
    set(target fault_${name})
    add_executable(${target} ${copy} $<TARGET_OBJECTS:${F_OBJECTS}>)
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${F_FILE} DIRECTORY)
    # The copy compiles as its file does in its own library.
    target_include_directories(${target} PRIVATE ${dir}
        $<TARGET_PROPERTY:${F_OWNER},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${F_OWNER},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE ${F_LIBRARIES})
    if(F_DEPENDS)
        add_dependencies(${target} ${F_DEPENDS})
    endif()
    panel_executable_runtime(${target})
    add_test(NAME ${target} COMMAND ${target} --gtest_filter=${F_CATCHES})
    string(REPLACE "." "\\." row "${F_CATCHES}")
    set_tests_properties(${target} PROPERTIES
        PASS_REGULAR_EXPRESSION "\\[  FAILED  \\] ${row}"
        LABELS fault_variant)
endfunction()

# fault_variant_table(KIND [TESTS prefix] OWNER target OBJECTS target LIBRARIES target...
#                     [DEPENDS target...])
#   Defines KIND_fault(NAME FILE path FROM text TO text WHAT text CATCHES test), with which a
#   judge's table of faults names its rows: each a fault_variant_test named TESTS_NAME (TESTS
#   defaults to KIND) with the OWNER, OBJECTS, LIBRARIES and DEPENDS given here.
function(fault_variant_table kind)
    cmake_parse_arguments(PARSE_ARGV 1 T "" "TESTS;OWNER;OBJECTS" "LIBRARIES;DEPENDS")
    if(NOT T_TESTS)
        set(T_TESTS ${kind})
    endif()
    set(settings OWNER ${T_OWNER} OBJECTS ${T_OBJECTS} LIBRARIES ${T_LIBRARIES})
    if(T_DEPENDS)
        list(APPEND settings DEPENDS ${T_DEPENDS})
    endif()
    set_property(GLOBAL PROPERTY PANEL_FAULT_TABLE_${kind} "${settings}")
    # The texts to change hold semicolons, so each row's fields are taken apart as given.
    cmake_language(EVAL CODE "
        function(${kind}_fault name)
            cmake_parse_arguments(PARSE_ARGV 1 F \"\" \"FILE;FROM;TO;WHAT;CATCHES\" \"\")
            get_property(settings GLOBAL PROPERTY PANEL_FAULT_TABLE_${kind})
            fault_variant_test(${T_TESTS}_\${name} FILE \${F_FILE} FROM \"\${F_FROM}\"
                TO \"\${F_TO}\" WHAT \"\${F_WHAT}\" CATCHES \${F_CATCHES} \${settings})
        endfunction()")
endfunction()

set(PANEL_FAULT_VARIANTS_DIR ${CMAKE_CURRENT_LIST_DIR})
