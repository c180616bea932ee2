# Writes the GResource list of the interface bundle: in place of the template's marker, every
# file Vite wrote to the bundle's folder (the page, its entry script and the screens' chunks,
# the style sheet, the public files, the sound takes), whose chunk and sound names carry a
# content tag and so cannot be listed by hand. The build's manifest under .vite/ is the build's
# own record and is not served.
#   cmake -DTEMPLATE=... -DDIST=... -DOUTPUT=... -P bundle_resources.cmake
cmake_policy(VERSION 3.25)
file(READ "${TEMPLATE}" xml)
file(GLOB_RECURSE emitted RELATIVE "${DIST}" "${DIST}/*")
list(FILTER emitted EXCLUDE REGEX "^\\.vite/")
if(NOT "index.html" IN_LIST emitted)
  message(FATAL_ERROR "${DIST} holds no index.html: the interface bundle was not built")
endif()
list(SORT emitted)
set(lines "")
foreach(path IN LISTS emitted)
  string(APPEND lines "    <file>${path}</file>\n")
endforeach()
set(marker "    <!-- emitted files -->\n")
string(FIND "${xml}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no <!-- emitted files --> marker")
endif()
string(REPLACE "${marker}" "${lines}" xml "${xml}")
file(WRITE "${OUTPUT}.new" "${xml}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
