# Packs the build tree as ./panel package packs a release tree, into OUT, and unpacks the
# archive into OUT/unpacked.
#   cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DOUT=DIR [-DFAKEROOT=fakeroot]
#         -P make_archive.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${FAKEROOT} ${CPACK} --config ${CONFIG} -B ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack --config ${CONFIG} failed:\n${out}")
endif()
file(GLOB archive ${OUT}/vantrel-*.zip ${OUT}/vantrel-*.tar.gz)
list(LENGTH archive count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} archives in ${OUT}, not one:\n${out}")
endif()
file(REMOVE_RECURSE ${OUT}/_CPack_Packages)
file(MAKE_DIRECTORY ${OUT}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${OUT}/unpacked)
file(GLOB top LIST_DIRECTORIES true ${OUT}/unpacked/*)
file(RENAME ${top} ${OUT}/unpacked/files)
message(STATUS "${archive}")
