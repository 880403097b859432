# The .rpm of a static build (SMSPROBE_STATIC), for x86_64 and aarch64, made
# by CPack's RPM generator with rpmbuild (Debian's package rpm): the install
# tree of debian_package.cmake below /usr, with the static binary, so that
# the package needs nothing of the system it is installed on and depends on
# no C library: RHEL and CentOS 7 to 9, Rocky, Alma, Fedora, openSUSE.
#
# Sets SMSPROBE_RPM_FILE, smsprobe-VERSION-1.ARCH.rpm with VERSION the
# Debian one (1.0.0+3.gabc1234: an RPM version takes no hyphen either), and
# writes it into ${PROJECT_BINARY_DIR}/smsprobe-rpm-file for the scripts.
# Included by debian_package.cmake before CPack.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(SMSPROBE_RPM_ARCH x86_64)
else()
  set(SMSPROBE_RPM_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(SMSPROBE_RPM_FILE "smsprobe-${SMSPROBE_DEB_VERSION}-1.${SMSPROBE_RPM_ARCH}.rpm")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/smsprobe-rpm-file"
     CONTENT "${SMSPROBE_RPM_FILE}\n")

# The package's %changelog (rpmlint wants one): one entry of this version,
# dated by the manual page's date, the release's SOURCE_DATE_EPOCH.
execute_process(COMMAND date -u -d "${SMSPROBE_MANUAL_DATE}" "+%a %b %d %Y"
                OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE)
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/rpm-changelog" CONTENT
"* ${changelog_date} ${SMSPROBE_MAINTAINER} - ${SMSPROBE_DEB_VERSION}-1
- smsprobe ${SMSPROBE_VERSION}, one static binary for every RPM system.
")

set(CPACK_RPM_FILE_NAME "${SMSPROBE_RPM_FILE}")
set(CPACK_RPM_PACKAGE_ARCHITECTURE "${SMSPROBE_RPM_ARCH}")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "MIT")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Communications")
set(CPACK_RPM_PACKAGE_SUMMARY
    "Finds the SMS modems on the serial ports, with their SIM card and signal")
# The Debian description's long part, its "." lines empty.
string(FIND "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" "\n" first_line_end)
math(EXPR first_line_end "${first_line_end} + 1")
string(SUBSTRING "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" ${first_line_end} -1
       rpm_description)
string(REPLACE "\n.\n" "\n\n" rpm_description "${rpm_description}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${rpm_description}")
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/rpm-changelog")
set(CPACK_RPM_PACKAGE_VENDOR "${SMSPROBE_MAINTAINER}")
# No automatic Requires: rpmbuild would read the static-pie binary's hash
# table as a need for the C library's loader (rtld(GNU_HASH)), which a
# static binary never calls on.
set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
set(CPACK_RPM_PACKAGE_AUTOPROV ON)
# Directories of the file system that other packages own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man
    /usr/share/man/man1)
# Every file's time SOURCE_DATE_EPOCH, those older than it too (rpmbuild
# clamps only the later ones): rpm_file_times.cmake on the staged tree.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/rpm_file_times.cmake")
# The same bytes from every build of a commit: the build host and time are
# fixed, every file's time is SOURCE_DATE_EPOCH at the latest. No build-id
# links and no debug package beside the stripped binary; rpmbuild's own
# strip and compress steps left out (the files are made so already, and the
# host's strip cannot handle another architecture's binary). The payload in
# xz, which rpm has read since RHEL 6, not zstd, which RHEL 7's cannot.
set(CPACK_RPM_SPEC_MORE_DEFINE
"%define packager ${SMSPROBE_MAINTAINER}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define debug_package %{nil}
%define __os_install_post %{nil}
%define _binary_payload w9.xzdio
%define _binary_filedigest_algorithm 8")
