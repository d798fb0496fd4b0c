# Installs the build into PREFIX and starts the installed program with an empty environment: it
# must be at PREFIX/bin and answer with the report of the missing configuration.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(program "${PREFIX}/bin/${PROGRAM}")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "not installed: ${program}")
endif()
execute_process(COMMAND env -i "${program}" RESULT_VARIABLE status ERROR_VARIABLE report
                INPUT_FILE /dev/null)
set(expected "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n    environment variable not found\n")
if(NOT status EQUAL 1 OR NOT report STREQUAL expected)
  message(FATAL_ERROR "installed program answered ${status}:\n${report}")
endif()
