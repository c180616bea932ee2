# Writes the GResource list of the interface bundle: the fixed files of the template, and in
# place of its marker every file Vite emitted under assets/ (the sound takes, whose names carry
# a content tag and so cannot be listed by hand).
#   cmake -DTEMPLATE=... -DDIST=... -DOUTPUT=... -P bundle_resources.cmake
file(READ "${TEMPLATE}" xml)
file(GLOB emitted RELATIVE "${DIST}" "${DIST}/assets/*")
list(SORT emitted)
set(lines "")
foreach(path IN LISTS emitted)
  string(APPEND lines "    <file>${path}</file>\n")
endforeach()
string(FIND "${xml}" "    <!-- emitted assets -->\n" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no <!-- emitted assets --> marker")
endif()
string(REPLACE "    <!-- emitted assets -->\n" "${lines}" xml "${xml}")
file(WRITE "${OUTPUT}.new" "${xml}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
