# Run by `cmake --install`: writes the desktop entry with the executable's installed path in
# `Exec` (the prefix is known only now, `--prefix` being given to the install step) and
# installs it into share/applications. Given KR_DESKTOP_TEMPLATE, KR_DESKTOP_OUTPUT,
# KR_INSTALL_BINDIR and KR_INSTALL_DATADIR.

function(kr_install_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(${out} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

kr_install_path(bin_dir "${KR_INSTALL_BINDIR}")
kr_install_path(applications_dir "${KR_INSTALL_DATADIR}/applications")
set(program "${bin_dir}/korvane-desktop")

if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "the install path ${program} holds a line break, which a desktop entry "
                      "cannot name")
endif()
# The desktop entry's own quoting: a path with a reserved character goes in double quotes,
# with `"`, backquote, `$` and backslash escaped inside them; then every backslash of the
# value is doubled, and a percent sign is written twice.
set(exec "${program}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" KR_DESKTOP_EXEC "${exec}")

configure_file("${KR_DESKTOP_TEMPLATE}" "${KR_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${applications_dir}" TYPE FILE FILES "${KR_DESKTOP_OUTPUT}")
