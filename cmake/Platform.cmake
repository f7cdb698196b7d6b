# Target platform facts every component uses.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Libraries import only each other and system DLLs; executables carry their runtime.
    set(PANEL_SHARED_RUNTIME_FLAGS -static -static-libgcc -static-libstdc++)
    set(PANEL_EXE_RUNTIME_FLAGS -static)
else()
    set(PANEL_SHARED_RUNTIME_FLAGS)
    set(PANEL_EXE_RUNTIME_FLAGS)
endif()

# Links an executable so that it runs where it was built (and under Wine) without extra DLLs.
function(panel_executable_runtime target)
    target_link_options(${target} PRIVATE ${PANEL_EXE_RUNTIME_FLAGS})
endfunction()
