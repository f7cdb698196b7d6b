# Read by cpack before it packs: the archive is named after the release the build named from
# git, and every entry carries the commit's time, in UTC.
include(${CPACK_PANEL_VERSION_FILE})
set(CPACK_PACKAGE_VERSION "${PANEL_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "vantrel-${PANEL_VERSION}-${CPACK_PANEL_PLATFORM}")
# The commit's time, whatever the environment says: the archive of a commit is one set of bytes.
if(NOT PANEL_COMMIT_TIME STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${PANEL_COMMIT_TIME}")
endif()
set(ENV{TZ} UTC)
