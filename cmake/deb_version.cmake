# smsprobe_deb_version(OUT VERSION): the Debian package version of the tool's
# VERSION (SMSPROBE_VERSION). git describe's suffix becomes part of the
# upstream version: 1.0.0-3-gabc1234 gives 1.0.0+3.gabc1234. Left as it is,
# dpkg would read "3-gabc1234" as a Debian revision of an upstream version
# "1.0.0-3". The "+" sorts the build after release 1.0.0 and before 1.0.1,
# and builds after the same release by their commit count. The result has
# no hyphen: the package is its own upstream (a native package).
#
# Run as a script, `cmake -DVERSION=V -P deb_version.cmake` prints the
# Debian version of V (for the tests).
function(smsprobe_deb_version out version)
  string(REGEX REPLACE "^([0-9]+\\.[0-9]+\\.[0-9]+)-" "\\1+" deb "${version}")
  string(REPLACE "-" "." deb "${deb}")
  if(NOT deb MATCHES "^[0-9][A-Za-z0-9.+~]*$")
    message(FATAL_ERROR "'${version}' makes no Debian version ('${deb}')")
  endif()
  set(${out} "${deb}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED VERSION)
  smsprobe_deb_version(deb "${VERSION}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${deb}")
endif()
