# The Linux install tree and its Debian package.
#
# `cmake --install BUILD --prefix DIR` puts below DIR, and `cpack` (DEB)
# puts below /usr in smsprobe_VERSION_ARCH.deb, the same files:
#   bin/smsprobe
#   share/man/man1/smsprobe.1.gz
#   share/doc/smsprobe/README.md.gz, README.zh-CN.md.gz (as shipped:
#                      cmake/shipped_readme.cmake), changelog.gz,
#                      copyright, table.png (the READMEs' picture)
# Everything gzipped is made with gzip -n -9: no name and no time in it.
#
# Sets SMSPROBE_DEB_VERSION and SMSPROBE_DEB_ARCH, and writes the package's
# file name into ${PROJECT_BINARY_DIR}/smsprobe-deb-file for the scripts.
include(GNUInstallDirs)

set(SMSPROBE_MAINTAINER "smsprobe maintainers <smsprobe@example.org>"
    CACHE STRING "The Debian package's Maintainer and its changelog's signer")

# The package's version: SMSPROBE_VERSION as Debian spells it.
include("${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake")
smsprobe_deb_version(SMSPROBE_DEB_VERSION "${SMSPROBE_VERSION}")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(SMSPROBE_DEB_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(SMSPROBE_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm" AND SMSPROBE_STATIC)
  # The static ARMv5 binary (Debian's armel compiler) needs no library of
  # armhf's and runs on every 32-bit Raspberry Pi OS, which is armhf built
  # for the ARMv6 of the Pi Zero and 1, where armhf's own ARMv7 builds die.
  set(SMSPROBE_DEB_ARCH armhf)
else()
  set(SMSPROBE_DEB_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(SMSPROBE_DEB_FILE "smsprobe_${SMSPROBE_DEB_VERSION}_${SMSPROBE_DEB_ARCH}.deb")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/smsprobe-deb-file"
     CONTENT "${SMSPROBE_DEB_FILE}\n")

# The manual page's date: the last commit's (the release's
# SOURCE_DATE_EPOCH), so that it does not change with the day of the build.
# (smsprobe_git and Git come from version.cmake.)
set(manual_epoch "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(manual_epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(GIT_FOUND)
  smsprobe_git(manual_epoch log -1 --format=%ct)
endif()
if(manual_epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND date -u -d "@${manual_epoch}" +%Y-%m-%d
                  OUTPUT_VARIABLE SMSPROBE_MANUAL_DATE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  # An unpacked source without git: the day of the build.
  string(TIMESTAMP SMSPROBE_MANUAL_DATE "%Y-%m-%d" UTC)
endif()

set(files_dir "${PROJECT_BINARY_DIR}/package-files")
configure_file(docs/smsprobe.1.in "${files_dir}/smsprobe.1" @ONLY)
# The changelog: the releases' entries, and, for a build between releases,
# an entry of its own on top, so that the changelog's version is the
# package's (dpkg and lintian read the top entry's version as the
# package's).
configure_file(packaging/debian/changelog.in "${files_dir}/changelog.releases"
               @ONLY)
file(READ "${files_dir}/changelog.releases" changelog)
if(NOT SMSPROBE_DEB_VERSION STREQUAL PROJECT_VERSION)
  if(manual_epoch MATCHES "^[0-9]+$")
    execute_process(COMMAND date -u -R -d "@${manual_epoch}"
                    OUTPUT_VARIABLE build_date OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    string(TIMESTAMP build_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  string(REGEX MATCH "-g([0-9a-f]+)$" commit "${SMSPROBE_VERSION}")
  set(commit "${CMAKE_MATCH_1}")
  set(changelog "smsprobe (${SMSPROBE_DEB_VERSION}) unstable; urgency=medium

  * smsprobe ${SMSPROBE_VERSION}, a build between releases, from commit
    ${commit}. smsprobe --version and the names of the zips and tarballs
    spell its version ${SMSPROBE_VERSION}; the .deb and .rpm files,
    whose versions take no hyphen, ${SMSPROBE_DEB_VERSION}.

 -- ${SMSPROBE_MAINTAINER}  ${build_date}

${changelog}")
endif()
file(CONFIGURE OUTPUT "${files_dir}/changelog" CONTENT "${changelog}" @ONLY)

# The READMEs as shipped (cmake/shipped_readme.cmake): no link to a file
# of the tree that the release does not hold; their picture, table.png,
# beside them.
set(shipped_readmes "")
foreach(readme README.md README.zh-CN.md)
  add_custom_command(OUTPUT "${files_dir}/${readme}"
    COMMAND "${CMAKE_COMMAND}" "-DIN=${PROJECT_SOURCE_DIR}/${readme}"
            "-DOUT=${files_dir}/${readme}"
            -P "${PROJECT_SOURCE_DIR}/cmake/shipped_readme.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/${readme}"
            "${PROJECT_SOURCE_DIR}/cmake/shipped_readme.cmake"
    VERBATIM)
  list(APPEND shipped_readmes "${files_dir}/${readme}")
endforeach()
configure_file(docs/table.png "${files_dir}/table.png" COPYONLY)

find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(gzipped "")
foreach(pair "${files_dir}/smsprobe.1=smsprobe.1.gz"
             "${files_dir}/changelog=changelog.gz"
             "${files_dir}/README.md=README.md.gz"
             "${files_dir}/README.zh-CN.md=README.zh-CN.md.gz")
  string(REGEX MATCH "^(.*)=(.*)$" pair "${pair}")
  set(output "${files_dir}/${CMAKE_MATCH_2}")
  add_custom_command(OUTPUT "${output}"
    COMMAND sh -c "\"$0\" -n -9 -c \"$1\" >\"$2\"" "${GZIP_EXECUTABLE}"
            "${CMAKE_MATCH_1}" "${output}"
    DEPENDS "${CMAKE_MATCH_1}" VERBATIM)
  list(APPEND gzipped "${output}")
endforeach()
add_custom_target(package_files ALL DEPENDS ${gzipped} ${shipped_readmes})
# So that a build of the program alone (scripts/run) can be installed too.
add_dependencies(smsprobe package_files)

# Directories the install makes are 0755 whatever the umask of the one who
# builds, as the files are 0644 and the program 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
install(TARGETS smsprobe RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${files_dir}/smsprobe.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${files_dir}/README.md.gz" "${files_dir}/README.zh-CN.md.gz"
              "${files_dir}/changelog.gz"
              "${PROJECT_SOURCE_DIR}/packaging/debian/copyright"
              "${files_dir}/table.png"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
if(SMSPROBE_DEB_ARCH STREQUAL armhf)
  # lintian's tag for the static binary, overridden with its reason.
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/smsprobe.lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
          RENAME smsprobe)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME smsprobe)
set(CPACK_PACKAGE_VERSION "${SMSPROBE_DEB_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${SMSPROBE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SMSPROBE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME "${SMSPROBE_DEB_FILE}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${SMSPROBE_DEB_ARCH}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"find the SMS modems on the serial ports, with their SIM card and signal
smsprobe finds out which serial ports of the machine have an SMS modem (a
cellular modem driven by AT commands) and shows, in one table, whether each
modem answers, the number of its SIM card and its signal quality. It is for
people who run SMS gateways: start it after plugging modems in, read the
table, press Enter to scan again or any other key to leave.
.
Every read has a time-out, so a silent or misbehaving device never hangs
the tool. The table's text is Chinese.")
# Depends: from dpkg-shlibdeps, on the libraries the binary links; a static
# binary links none.
if(SMSPROBE_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The fields OpenWrt's packages of a static build share with this one
# (scripts/lib/openwrt_packages.py), in the control file's syntax.
string(REPLACE "\n" "\n " description "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/smsprobe-package-fields"
     CONTENT "Version: ${SMSPROBE_DEB_VERSION}\nMaintainer: ${SMSPROBE_MAINTAINER}\nDescription: ${description}\n")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(SMSPROBE_STATIC)
  include("${CMAKE_CURRENT_LIST_DIR}/rpm_package.cmake")
endif()
include(CPack)
