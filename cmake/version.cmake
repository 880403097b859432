# The tool's version, from the one place it is written: project()'s VERSION.
#
# A build from a git tree that is not exactly at a tag vX.Y.Z adds the
# suffix git describe gives (1.0.0-3-gabc1234: three commits after the
# last tag, at commit abc1234). A tree with no tag at all counts from its
# first commit (1.0.0-57-gabc1234). A tree without git - an unpacked source
# archive, or git not installed - gives the plain version. Nothing here
# depends on the folder the tree sits in or on the time of the build.
#
# Sets, in the caller's scope:
#   SMSPROBE_VERSION        the version every artifact carries
#   SMSPROBE_VERSION_TWEAK  the commit count after the tag (0 at the tag),
#                           the fourth number of a Windows version resource
# and writes SMSPROBE_VERSION into ${PROJECT_BINARY_DIR}/smsprobe-version,
# for the scripts that name the artifacts, and into the header
# ${SMSPROBE_VERSION_INCLUDE_DIR}/smsprobe_version.h (SMSPROBE_VERSION_TEXT),
# for the tool's --version.

function(smsprobe_git out_var)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    set(${out_var} "${output}" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()

set(SMSPROBE_VERSION "${PROJECT_VERSION}")
set(SMSPROBE_VERSION_TWEAK 0)

find_package(Git QUIET)
if(GIT_FOUND)
  # Only this tree's own repository counts: a source archive unpacked
  # inside some other checkout must not take that checkout's history.
  smsprobe_git(top rev-parse --show-toplevel)
  if(top)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_dir)
  endif()
  if(top AND top STREQUAL source_dir)
    smsprobe_git(described describe --tags --long --abbrev=7
                 --match "v[0-9]*.[0-9]*.[0-9]*")
    if(described MATCHES "^v([0-9]+\\.[0-9]+\\.[0-9]+)-([0-9]+)-g([0-9a-f]+)$")
      set(tag_version "${CMAKE_MATCH_1}")
      set(count "${CMAKE_MATCH_2}")
      set(hash "${CMAKE_MATCH_3}")
      if(count EQUAL 0 AND NOT tag_version STREQUAL PROJECT_VERSION)
        message(WARNING "the tree is at tag v${tag_version}, but project() "
                        "says version ${PROJECT_VERSION}")
      endif()
    else()
      # No version tag in the history: count from the first commit.
      smsprobe_git(count rev-list --count HEAD)
      smsprobe_git(hash rev-parse --short=7 HEAD)
    endif()
    if(count MATCHES "^[0-9]+$" AND hash MATCHES "^[0-9a-f]+$")
      if(count GREATER 0)
        set(SMSPROBE_VERSION "${PROJECT_VERSION}-${count}-g${hash}")
      endif()
      set(SMSPROBE_VERSION_TWEAK "${count}")
      # A new commit, checkout or tag moves HEAD's log: configure again so
      # that the version follows it.
      smsprobe_git(head_log rev-parse --path-format=absolute --git-path logs/HEAD)
      if(head_log AND EXISTS "${head_log}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                     CMAKE_CONFIGURE_DEPENDS "${head_log}")
      endif()
    endif()
  endif()
endif()

# A Windows version resource holds each number in 16 bits.
if(SMSPROBE_VERSION_TWEAK GREATER 65535)
  set(SMSPROBE_VERSION_TWEAK 65535)
endif()

file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/smsprobe-version"
     CONTENT "${SMSPROBE_VERSION}\n")
# Written only when the version changes, so that only then is the file that
# includes it compiled again.
set(SMSPROBE_VERSION_INCLUDE_DIR "${PROJECT_BINARY_DIR}/version")
file(CONFIGURE OUTPUT "${SMSPROBE_VERSION_INCLUDE_DIR}/smsprobe_version.h"
     CONTENT "// Written by cmake/version.cmake.\n#pragma once\n#define SMSPROBE_VERSION_TEXT \"${SMSPROBE_VERSION}\"\n")
message(STATUS "smsprobe version ${SMSPROBE_VERSION}")
