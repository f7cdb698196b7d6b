# Unpacks a release archive as a facility would and tries what it holds: the panelhost of the
# archive (under Wine for the Windows one) names the release the archive is named after and
# validates the archive's panel library, which the Microsoft-ABI test host then drives through a
# session when one is given.
#   cmake -DARCHIVE=vantrel-VERSION-PLATFORM.zip|.tar.gz|FOLDER -DWORK=DIR [-DWINE=wine]
#         [-DMS_ABI_HOST=ms_abi_host.exe] -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "install check of ${ARCHIVE}: ${text}")
endfunction()

# Runs a command of the check; its output is shown when it fails. The output goes through files,
# not pipes: a Wine server that the command starts outlives it with the command's output open,
# and reading a pipe to its end would wait for the server to end too.
function(run out)
    set(output ${WORK}/command.out)
    set(errors ${WORK}/command.err)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_FILE ${output} ERROR_FILE ${errors})
    file(READ ${output} stdout)
    file(READ ${errors} stderr)
    if(NOT rc EQUAL 0)
        string(JOIN " " command ${ARGN})
        fail("${command} exited with ${rc}:\n${stdout}${stderr}")
    endif()
    set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

if(IS_DIRECTORY ${ARCHIVE})
    # The one release archive in a folder.
    file(GLOB found ${ARCHIVE}/vantrel-*.zip ${ARCHIVE}/vantrel-*.tar.gz)
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        fail("the folder holds ${count} release archives, not one")
    endif()
    set(ARCHIVE ${found})
endif()
get_filename_component(name ${ARCHIVE} NAME)
if(NOT name MATCHES "^vantrel-(.+)-(win32|linux-[^-]+)\\.(zip|tar\\.gz)$")
    fail("not a release archive's name (vantrel-VERSION-PLATFORM.zip or .tar.gz)")
endif()
set(version ${CMAKE_MATCH_1})
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top ${name})

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${WORK})
set(dir ${WORK}/${top})
if(NOT IS_DIRECTORY ${dir})
    fail("it does not unpack into one folder ${top}")
endif()

if(name MATCHES "\\.zip$")
    set(library ${dir}/panel-directory/Vantrel.dll)
    set(panelhost ${WINE} ${dir}/tools/panelhost.exe)
else()
    set(library ${dir}/panel-directory/Vantrel.so)
    set(panelhost ${dir}/tools/panelhost)
endif()

run(said ${panelhost} --version)
string(STRIP "${said}" said)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" version_pattern "${version}")
if(NOT said MATCHES "^panelhost ${version_pattern}( \\(.*\\))?$")
    fail("panelhost --version says \"${said}\", not release ${version}")
endif()

run(report ${panelhost} validate ${library} --seed 1)
get_filename_component(library_name ${library} NAME)
string(FIND "${report}" "${library_name} is release ${version} (its build marker)" at)
if(at EQUAL -1)
    fail("panelhost validate does not name the library's release ${version}:\n${report}")
endif()
message(STATUS "${library_name} of ${name} passes panelhost validate (seed 1)")

if(MS_ABI_HOST)
    run(session ${WINE} ${MS_ABI_HOST} ${library})
    string(STRIP "${session}" session)
    message(STATUS "the Microsoft-ABI host ran its session against it: ${session}")
endif()
