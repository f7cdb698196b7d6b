# A release archive used as the facility guide (docs/facility.md) says, from the archive alone:
# unpacked into an empty folder, its panel installed into a host's panel directory over the
# release in use (kept for a roll back), tried and validated, the tap put in front of it, a
# session recorded, the tap taken out, the capture replayed, kept as a scenario with nothing
# more said, the scenario run on the release (it passes) and on a changed build (it fails at its
# step), the two compared, and the kept release rolled back. Each step must end with the status
# and say what the guide says it does. The Windows archive runs under Wine in a prefix of its
# own, made afresh, and its panel is driven by the Microsoft-ABI test host through the tap too.
#   cmake -DARCHIVE=vantrel-VERSION-PLATFORM.zip|.tar.gz|FOLDER -DWORK=DIR -DCHANGED=LIBRARY
#         [-DWINE=wine] [-DMS_ABI_HOST=ms_abi_host.exe] -P install_check.cmake
# CHANGED: a build of the panel for the archive's platform that behaves otherwise (it ignores
# timer ticks); it stands for the release in use, and for a build the scenario must fail.
cmake_minimum_required(VERSION 3.25)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "install check of ${ARCHIVE}: ${text}")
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
get_filename_component(delivered ${ARCHIVE} DIRECTORY)
if(NOT name MATCHES "^vantrel-(.+)-(win32|linux-[^-]+)\\.(zip|tar\\.gz)$")
    fail("not a release archive's name (vantrel-VERSION-PLATFORM.zip or .tar.gz)")
endif()
set(version ${CMAKE_MATCH_1})
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" version_pattern "${version}")
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top ${name})
if(NOT CHANGED OR NOT EXISTS ${CHANGED})
    fail("-DCHANGED names no changed build of the panel (${CHANGED})")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(name MATCHES "\\.zip$")
    set(windows ON)
    set(ext dll)
    set(panelhost ${WINE} tools/panelhost.exe)
    # A fresh prefix: nothing of an earlier run or of the build's own Wine is there.
    set(ENV{WINEPREFIX} ${WORK}/wine-prefix)
    set(ENV{WINEDEBUG} -all)
else()
    set(windows OFF)
    set(ext so)
    set(panelhost tools/panelhost)
endif()
set(panel Vantrel.${ext})

# Runs a command of the guide in the folder (the unpacked release unless said): it must end
# with the status and say the text (a regular expression, with -DMATCH, or a plain text), or
# fail the check with what it printed. The output goes through files, not pipes: a Wine server
# that the command starts outlives it with the command's output open, and reading a pipe to its
# end would wait for the server to end too. What it said is in OUT_VAR when asked for.
function(step what status text)
    cmake_parse_arguments(arg "MATCH" "IN;OUT" "" ${ARGN})
    set(folder ${dir})
    if(arg_IN)
        set(folder ${arg_IN})
    endif()
    execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS} WORKING_DIRECTORY ${folder}
                    RESULT_VARIABLE rc OUTPUT_FILE ${WORK}/command.out
                    ERROR_FILE ${WORK}/command.err)
    file(READ ${WORK}/command.out stdout)
    file(READ ${WORK}/command.err stderr)
    set(said "${stdout}${stderr}")
    string(JOIN " " command ${arg_UNPARSED_ARGUMENTS})
    if(NOT rc STREQUAL status)
        fail("${what}: ${command} exited with ${rc}, not ${status}:\n${said}")
    endif()
    if(arg_MATCH)
        if(NOT said MATCHES "${text}")
            fail("${what}: ${command} does not say what the guide says (${text}):\n${said}")
        endif()
    else()
        string(FIND "${said}" "${text}" at)
        if(at EQUAL -1)
            fail("${what}: ${command} does not say \"${text}\":\n${said}")
        endif()
    endif()
    if(arg_OUT)
        set(${arg_OUT} "${said}" PARENT_SCOPE)
    endif()
    message(STATUS "${what}: as the guide says")
endfunction()

function(same_files what from to)
    file(GLOB files RELATIVE ${from} ${from}/*)
    foreach(file IN LISTS files)
        file(SHA256 ${from}/${file} a)
        file(SHA256 ${to}/${file} b)
        if(NOT a STREQUAL b)
            fail("${what}: ${to}/${file} is not the file of ${from}")
        endif()
    endforeach()
endfunction()

# Check the download: the archive's hash is the one delivered beside it.
file(GLOB sums ${delivered}/${name}.sha256 ${delivered}/SHA256SUMS)
if(sums)
    file(SHA256 ${ARCHIVE} hash)
    list(GET sums 0 sum_file)
    file(READ ${sum_file} listed)
    if(NOT listed MATCHES "${hash}[ \t*]+${name}")
        fail("its SHA-256 ${hash} is not the one ${sum_file} gives")
    endif()
    message(STATUS "the download: its SHA-256 is the one ${sum_file} gives")
endif()

# Unpack into an empty folder.
file(MAKE_DIRECTORY ${WORK}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${WORK}/unpacked)
set(dir ${WORK}/unpacked/${top})
file(GLOB unpacked RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
if(NOT unpacked STREQUAL top OR NOT IS_DIRECTORY ${dir})
    fail("it does not unpack into one folder ${top} (${unpacked})")
endif()

# The panel directory of the host, with the release in use in it: the changed build.
set(panels ${WORK}/host/panels)
set(kept ${WORK}/panel-releases/old)
file(MAKE_DIRECTORY ${panels} ${kept} ${WORK}/captures ${WORK}/changed)
file(GLOB layouts ${dir}/panel-directory/*.zarn_ui)
file(COPY ${layouts} DESTINATION ${panels})
file(COPY_FILE ${CHANGED} ${panels}/${panel})
file(COPY_FILE ${CHANGED} ${WORK}/changed/${panel})
if(NOT windows)
    file(COPY ${dir}/panel-directory/libzarn_string.so DESTINATION ${panels})
    file(COPY ${dir}/panel-directory/libzarn_string.so DESTINATION ${WORK}/changed)
endif()

# Install: keep the release in use, copy the archive's panel directory over it.
file(GLOB in_use ${panels}/*)
file(COPY ${in_use} DESTINATION ${kept})
file(GLOB shipped ${dir}/panel-directory/*)
file(COPY ${shipped} DESTINATION ${panels})
same_files("install" ${dir}/panel-directory ${panels})

# Try the panel: panelhost with no options runs the archive's own, from its own folder.
step("panelhost with no options" 0 "load_zarn_client_script\\(host, \"[^\"]*panel-directory\"\\).*script>host 0 AS" MATCH
     ${panelhost})
step("panelhost --version" 0 "^panelhost ${version_pattern}( \\(.*\\))?\n$" MATCH
     ${panelhost} --version)
step("validate the installed panel" 0 "${panel} is release ${version} (its build marker)"
     ${panelhost} validate ../../host/panels/${panel} --seed 1)

# The tap's release, as strings shows it.
file(STRINGS ${dir}/tap/tap.${ext} tap_release REGEX "script tap release ")
if(NOT tap_release MATCHES "script tap release ${version_pattern}")
    fail("tap/tap.${ext} holds no text \"script tap release ${version}\" (${tap_release})")
endif()
message(STATUS "the tap's release: as the guide says")

# Record a session: the tap in front of the panel, its side file from the archive's example,
# which names the platform's real library already; only the capture line is set.
file(RENAME ${panels}/${panel} ${panels}/Vantrel.real.${ext})
file(COPY_FILE ${dir}/tap/tap.${ext} ${panels}/${panel})
file(READ ${dir}/tap/example.tap example)
if(NOT example MATCHES "\nlibrary = Vantrel\\.real\\.${ext}\r?\n")
    fail("tap/example.tap does not name Vantrel.real.${ext}, the real library on this platform")
endif()
string(REGEX REPLACE "\ncapture = [^\r\n]*" "\ncapture = ../../captures/studio_a.capture"
       example "${example}")
file(WRITE ${panels}/Vantrel.tap "${example}")
step("a session through the tap" 0 "0 failed, 0 host errors, 0 warnings" OUT said
     ${panelhost} --strict --library ../../host/panels/${panel} --panel-dir ../../host/panels
     --scenario tools/demo.scn)
if(said MATCHES "(^|\n)tap: [^\n]*")
    fail("the tap, set up as the guide says, says something: ${CMAKE_MATCH_0}")
endif()
set(capture ${WORK}/captures/studio_a.capture)
if(NOT EXISTS ${capture})
    fail("the session through the tap left no capture ${capture}")
endif()
file(STRINGS ${capture} first LIMIT_COUNT 2)
if(NOT first MATCHES "# written by the script tap release ${version_pattern}: ")
    fail("the capture's first lines do not name the tap's release ${version}: ${first}")
endif()
if(windows AND MS_ABI_HOST)
    # A host built as a Visual C++ host is, two script objects one after the other: each gets a
    # capture of its own, the second announced.
    step("a Microsoft-ABI host through the tap" 0 "script object 2 is recorded in " IN ${panels}
         ${WINE} ${MS_ABI_HOST} ${panels}/${panel})
endif()

# Take the tap out.
file(REMOVE ${panels}/${panel} ${panels}/Vantrel.tap)
file(RENAME ${panels}/Vantrel.real.${ext} ${panels}/${panel})
same_files("the tap taken out" ${dir}/panel-directory ${panels})

# Replay the capture against the release, keep it as a scenario with nothing more said, and run
# the scenario on the release and on the changed build.
set(calls "studio_a.capture: [0-9]+ calls replayed against panel-directory/${panel} \\([0-9]+ of the host, [0-9]+ of the panel\\), no divergence")
step("replay" 0 "${calls}" MATCH ${panelhost} replay ../../captures/studio_a.capture
     panel-directory/${panel})
step("--to-scenario with no options" 0
     "studio_a.scn: a scenario of [^\n]*studio_a.capture, every call of the host a step; run it with --facility [^\n]*studio_a.facility.json --panel-dir "
     MATCH ${panelhost} replay ../../captures/studio_a.capture --to-scenario
     ../../captures/studio_a.scn)
set(scenario --facility ../../captures/studio_a.facility.json --panel-dir ../../host/panels
    --scenario ../../captures/studio_a.scn)
step("the scenario on the release" 0 " 0 failed, 0 host errors, 0 warnings"
     ${panelhost} --strict --library ../../host/panels/${panel} ${scenario})
step("the scenario on a changed build" 1
     "studio_a.scn:[0-9]+: expectation failed: \"TP 'statesheet=KQ_TakeLow' '2' 'Assign'\" was not sent"
     MATCH ${panelhost} --quiet --library ../../changed/${panel} ${scenario})
step("the scenario without its facility" 0 "without --facility it runs on the built-in one"
     ${panelhost} --quiet --library ../../host/panels/${panel} --panel-dir ../../host/panels
     --scenario ../../captures/studio_a.scn)
step("diff of the kept release and the new one" 1 "the builds differ in h>s tick 1 "
     ${panelhost} diff ../../panel-releases/old/${panel} panel-directory/${panel}
     --capture ../../captures/studio_a.capture)

# Roll back: the kept release back in the panel directory, and validate names it.
file(GLOB old ${kept}/*)
file(COPY ${old} DESTINATION ${panels})
same_files("roll back" ${kept} ${panels})
step("validate the rolled back panel" 0 "${panel} is release " ${panelhost} validate
     ../../host/panels/${panel} --seed 1)
if(windows)
    # The prefix's Wine server ends with the check, not after its folder is gone.
    get_filename_component(wine_dir ${WINE} DIRECTORY)
    find_program(wineserver wineserver HINTS ${wine_dir})
    if(wineserver)
        execute_process(COMMAND ${wineserver} -w)
    endif()
endif()
message(STATUS "${name}: every step of the facility guide as it says")
