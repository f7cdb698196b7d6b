# A test of what reads the clock, the calendar or the locale runs a second and a third time: in
# the zones farthest east and west (UTC+14 and UTC-12, a day and two hours apart, so that one of
# them is on another day than UTC at any time) and in the plain C locale, so that it holds in
# every zone and locale and not only in the one it was written in.
#   panel_test_far_from_utc(NAME COMMAND command args... [PROPERTIES prop value...])
function(panel_test_far_from_utc name)
    cmake_parse_arguments(arg "" "" "COMMAND;PROPERTIES" ${ARGN})
    set(east ${name}_at_utc_plus_14)
    set(west ${name}_at_utc_minus_12)
    add_test(NAME ${east} COMMAND ${arg_COMMAND})
    add_test(NAME ${west} COMMAND ${arg_COMMAND})
    set_tests_properties(${east} PROPERTIES ENVIRONMENT "TZ=Pacific/Kiritimati;LANG=C;LC_ALL=")
    set_tests_properties(${west} PROPERTIES ENVIRONMENT "TZ=Etc/GMT+12;LC_ALL=C")
    # The three runs write the same scratch files of the tree: one at a time.
    set_tests_properties(${name} ${east} ${west} PROPERTIES RESOURCE_LOCK ${name}_scratch)
    if(arg_PROPERTIES)
        set_tests_properties(${east} ${west} PROPERTIES ${arg_PROPERTIES})
    endif()
endfunction()
