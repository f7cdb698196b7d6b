# Runs the benchmarks briefly and holds their heap allocation counts to the panel's budget.
# Allocation counts do not depend on the machine's speed, so they can be checked in a test.
#   cmake -DBENCH=path/to/panel_bench -DOUT=file.json -P check_allocations.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${BENCH} --benchmark_min_time=0.01 --benchmark_format=json
                        --benchmark_out=${OUT} --benchmark_out_format=json
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${BENCH} failed")
endif()
file(READ ${OUT} report)
string(JSON count LENGTH "${report}" benchmarks)
math(EXPR last "${count} - 1")
set(failures)
foreach(i RANGE ${last})
    string(JSON name GET "${report}" benchmarks ${i} name)
    # Benchmarks that measure something else count no allocations.
    string(JSON allocs ERROR_VARIABLE uncounted GET "${report}" benchmarks ${i} allocs/op)
    if(uncounted)
        continue()
    endif()
    if(name MATCHES "^BM_StartupAndTeardown")
        string(JSON commands GET "${report}" benchmarks ${i} commands/op)
        # Fewer heap allocations in a whole start-up and tear-down than commands sent.
        if(NOT allocs LESS commands)
            list(APPEND failures "${name}: ${allocs} allocations for ${commands} commands")
        endif()
    elseif(name MATCHES "^BM_Revertive")
        # At most one allocation for a revertive with a short slot text.
        if(allocs GREATER 1)
            list(APPEND failures "${name}: ${allocs} allocations per revertive")
        endif()
    elseif(name MATCHES "^BM_Tap")
        # The tap passes a call on, and records it, without a heap allocation: the line and
        # its texts reuse the recorder's buffers.
        if(NOT allocs LESS 0.01)
            list(APPEND failures "${name}: ${allocs} allocations per call")
        endif()
    elseif(name MATCHES "^BM_EmulatorRevertive")
        # Once the panels' controls exist the emulator allocates nothing for a revertive and the
        # command it causes, its log included once that has gone round.
        if(NOT allocs LESS 0.01)
            list(APPEND failures "${name}: ${allocs} allocations per revertive")
        endif()
    elseif(name MATCHES "^BM_(ParseCommand|DecodeTokens)")
        # One allocation per decoded text: the decoder's own copy.
        if(NOT allocs EQUAL 1)
            list(APPEND failures "${name}: ${allocs} allocations per decoded text")
        endif()
    endif()
    message(STATUS "${name}: ${allocs} allocs/op")
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "over the allocation budget:\n  ${text}")
endif()
