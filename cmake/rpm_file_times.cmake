# CPack's pre-build script for the .rpm (rpm_package.cmake): every path of
# the staged install tree gets the time SOURCE_DATE_EPOCH, so that the
# package's times do not depend on when the sources were checked out.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "rpm_file_times.cmake: SOURCE_DATE_EPOCH is not set")
endif()
execute_process(
  COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rpm_file_times.cmake: touch failed in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
