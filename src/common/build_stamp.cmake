# Writes build_stamp.hpp with the package version and the checkout's commit; run at every
# build so a new commit is picked up without reconfiguring. The file is rewritten only when
# its text changes, so an unchanged commit rebuilds nothing.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/write_if_changed.cmake)
execute_process(
  COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE commit
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status
  ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "0000000000000000000000000000000000000000")
endif()
set(text "#pragma once\nnamespace kr::build_stamp {\ninline constexpr char kVersion[] = \"${VERSION}\";\ninline constexpr char kCommit[] = \"${commit}\";\n}\n")
write_if_changed(${OUTPUT} "${text}")
