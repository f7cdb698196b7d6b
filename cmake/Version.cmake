# The release version, named by git (cmake/WriteVersion.cmake): written when the tree is
# configured and checked again by every build, so that a new commit needs no new configure.
find_package(Git QUIET)
set(PANEL_VERSION_DIR ${PROJECT_BINARY_DIR}/generated)
set(PANEL_VERSION_HEADER ${PANEL_VERSION_DIR}/panel_version.h)
set(PANEL_VERSION_CPACK_FILE ${PANEL_VERSION_DIR}/panel_version.cmake)
set(panel_version_command ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DHEADER=${PANEL_VERSION_HEADER} -DCPACK_FILE=${PANEL_VERSION_CPACK_FILE}
    -DBASE_VERSION=${PROJECT_VERSION} -DGIT=${GIT_EXECUTABLE}
    -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake)
execute_process(COMMAND ${panel_version_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(panel_version
    COMMAND ${panel_version_command}
    BYPRODUCTS ${PANEL_VERSION_HEADER} ${PANEL_VERSION_CPACK_FILE}
    COMMENT "Naming the release from git"
    VERBATIM)

if(WIN32)
    enable_language(RC)
endif()

# Lets a target's code include "panel_version.h".
function(panel_use_version target)
    target_include_directories(${target} PRIVATE ${PANEL_VERSION_DIR})
    add_dependencies(${target} panel_version)
endfunction()

# Gives a Windows executable or DLL a version resource: file and product version, the commit,
# and what the file is. Nothing on other systems.
function(panel_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(PANEL_RC_FILE_TYPE VFT_APP)
    else()
        set(PANEL_RC_FILE_TYPE VFT_DLL)
    endif()
    # The file name as the target's properties make it, once they are all set.
    set(PANEL_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
    set(PANEL_RC_TARGET ${target})
    set(PANEL_RC_DESCRIPTION "${description}")
    set(rc ${PANEL_VERSION_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${rc}.in @ONLY)
    file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
    target_sources(${target} PRIVATE ${rc})
    # windres writes no dependency file: the header is named here.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PANEL_VERSION_HEADER})
    add_dependencies(${target} panel_version)
endfunction()
