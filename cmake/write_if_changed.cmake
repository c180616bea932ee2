# Writes `text` to `file` only when the file does not already hold it, so a generated header
# that did not change rebuilds nothing.
function(write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${file} "${text}")
  endif()
endfunction()
