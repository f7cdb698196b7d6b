# Windows programs of a cross build run under Wine in this build tree's own prefix, and so with
# a Wine server of its own and a Temp folder of its own: two checkouts, or two trees, testing at
# once never share them. Every test reaches Wine through the script written here, which
# CMAKE_CROSSCOMPILING_EMULATOR names; ./panel prepares the same prefix (build/PRESET/wine-prefix).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR STREQUAL "wine")
    return()
endif()
find_program(PANEL_WINE wine)
if(NOT PANEL_WINE)
    message(FATAL_ERROR "the Windows build's tests run under Wine (Debian packages wine and wine32:i386)")
endif()
set(PANEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# A new prefix is made once, under a lock, before any program runs in it: tests that start at
# once would otherwise each begin to make it. Wine spells a Windows file name on the disk in the
# charset of the locale it runs in; outside a UTF-8 locale (LANG=C) a name such as panël.bin
# cannot be made or opened at all, where Windows takes any name. So Wine runs with UTF-8 file
# names whatever the locale; the other categories of the locale stay as they are.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine @ONLY CONTENT [=[#!/bin/sh
# Wine in this build tree's own prefix (written by cmake/Wine.cmake).
WINEPREFIX='@PANEL_WINE_PREFIX@'
export WINEPREFIX
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    if [ -n "${LC_ALL:-}" ]; then
        LC_ALL=C.UTF-8
        export LC_ALL
    else
        LC_CTYPE=C.UTF-8
        export LC_CTYPE
    fi
fi
if [ ! -e "$WINEPREFIX/.made" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/.made" ]; then
            '@PANEL_WINE@' wineboot --init >/dev/null 2>&1 && touch "$WINEPREFIX/.made"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec '@PANEL_WINE@' "$@"
]=])
file(CHMOD ${CMAKE_BINARY_DIR}/wine
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine)
