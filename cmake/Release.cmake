# What makes two builds of one commit the same bytes, wherever each tree is checked out.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A PE header carries the time of the link unless the linker is told not to write it.
    add_link_options(-Wl,--no-insert-timestamp)
endif()

option(PANEL_RELEASE "Build what a release ships: stripped, no path of the source or build tree in it" OFF)
if(PANEL_RELEASE)
    # Stripped by the linker, so the built files are the shipped bytes (a strip at install time
    # would write the time into a PE header again).
    add_link_options(-s)
    # Debug information and __FILE__ name files relative to the tree. The build tree is named
    # last, as the more specific of the two: the last map that matches wins.
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                        "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
endif()
