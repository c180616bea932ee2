# Writes a header holding the store's two SQL scripts as byte arrays, so their exact bytes
# (the schema fingerprint covers every one) are compiled into the program. The schema script
# is the parts listed in SCHEMA_PARTS joined in that order; CARRY_FORWARD is the other script.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/write_if_changed.cmake)
function(bytes_of files out)
  set(hex "")
  foreach(file IN LISTS files)
    file(READ ${file} part HEX)
    string(APPEND hex "${part}")
  endforeach()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," literal "${hex}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()

bytes_of("${SCHEMA_PARTS}" schema)
bytes_of("${CARRY_FORWARD}" carry)
set(text "#pragma once\n// Generated from the files in schema/; do not edit.\nnamespace kr::store::embedded {\ninline constexpr char kSchema[] = {${schema}};\ninline constexpr char kCarryForward[] = {${carry}};\n}\n")
write_if_changed(${OUTPUT} "${text}")
