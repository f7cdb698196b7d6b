# Names this checkout's release from git and writes it where the build and CPack read it:
# a header for the code and the version resources, a CMake file for CPack. A file whose text
# is unchanged keeps its time, so a build with the same version compiles nothing again.
#   cmake -DSOURCE_DIR=... -DHEADER=... -DCPACK_FILE=... -DBASE_VERSION=1.0
#         [-DGIT=/usr/bin/git] -P WriteVersion.cmake
cmake_minimum_required(VERSION 3.25)

function(git out)
    set(${out} "" PARENT_SCOPE)
    if(GIT)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ${ARGN}
            OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(rc EQUAL 0)
            set(${out} "${text}" PARENT_SCOPE)
        endif()
    endif()
endfunction()

# A fixed length: the shortest unique one depends on how many objects the clone holds.
git(version describe --tags --always --dirty --abbrev=12)
git(commit rev-parse --short=12 HEAD)
git(commit_time log -1 --format=%ct HEAD)

string(REPLACE "." ";" base "${BASE_VERSION}.0.0")
list(GET base 0 major)
list(GET base 1 minor)
set(patch 0)
if(version STREQUAL "" OR commit STREQUAL "")
    # No git at hand (a copy of the tree): the version says so, and the archive keeps the files'
    # own times.
    set(version "${BASE_VERSION}-unversioned")
    set(commit "unknown")
    set(commit_time "")
    set(build 0)
elseif(version MATCHES "^v?([0-9]+)\\.([0-9]+)(\\.([0-9]+))?(-([0-9]+)-g[0-9a-f]+)?(-dirty)?$")
    # A tag vMAJOR.MINOR[.PATCH]: the numbers come from it, the fourth counts the commits since.
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_4)
        set(patch ${CMAKE_MATCH_4})
    endif()
    set(build 0)
    if(CMAKE_MATCH_6)
        set(build ${CMAKE_MATCH_6})
    endif()
else()
    # No release tag: the project's version, the fourth number the commits of the history.
    git(build rev-list --count HEAD)
endif()
if(build STREQUAL "" OR build GREATER 65535)
    set(build 0)
endif()

# The product version names the commit; the describe text does unless it is a bare tag.
string(FIND "${version}" "${commit}" at)
if(at EQUAL -1 AND NOT commit STREQUAL "unknown")
    set(product "${version} (${commit})")
else()
    set(product "${version}")
endif()

set(commit_time_number "${commit_time}")
if(commit_time_number STREQUAL "")
    set(commit_time_number 0)
endif()
set(header_text "// Written by the build from the git checkout (cmake/WriteVersion.cmake).
#ifndef PANEL_VERSION_H
#define PANEL_VERSION_H
#define PANEL_VERSION \"${version}\"
#define PANEL_COMMIT \"${commit}\"
#define PANEL_FILE_VERSION \"${major}.${minor}.${patch}.${build}\"
#define PANEL_PRODUCT_VERSION \"${product}\"
#define PANEL_COMMIT_TIME ${commit_time_number}
#define PANEL_VERSION_NUMBERS ${major},${minor},${patch},${build}
#endif
")
set(cpack_text "set(PANEL_VERSION \"${version}\")
set(PANEL_COMMIT_TIME \"${commit_time}\")
")

function(write_if_changed file text)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE ${file} "${text}")
endfunction()
write_if_changed(${HEADER} "${header_text}")
write_if_changed(${CPACK_FILE} "${cpack_text}")
