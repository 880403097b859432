# The release's two .rpm files, x86_64 and aarch64, as files: their fields,
# no Requires but rpm's own features (no C library, nothing the system must
# have), an xz payload (which RHEL 7's rpm reads), their files with modes,
# owners and the last commit's time, the static binary of the right
# machine, and rpmlint with no error (the findings the package has on
# purpose filtered by packaging/rpm/smsprobe.rpmlintrc, each with its
# reason).
source "$(dirname "$0")/lib.bash"
need rpm rpmlint rpm2cpio cpio file readelf
need_release_files "$(rpm_file x86_64)" "$(rpm_file aarch64)"
epoch="$(release_epoch)"

declare -A machine=([x86_64]="${STATIC_MACHINE[x86_64]}" [aarch64]="${STATIC_MACHINE[arm64]}")
for arch in x86_64 aarch64; do
  rpm="$(rpm_file "$arch")"
  echo "--- $rpm"
  query() { rpm -qp --qf "$1" "$rpm" 2>/dev/null; }
  check "$arch: name, version, release, architecture" "" test \
    "$(query '%{NAME} %{VERSION} %{RELEASE} %{ARCH}')" = "smsprobe $DEB_VERSION 1 $arch"
  check "$arch: licence MIT" "" test "$(query '%{LICENSE}')" = MIT
  query '%{SUMMARY}\n%{LICENSE}\n%{PACKAGER}\n%{DESCRIPTION}\n' >"$E2E_DIR/$arch.fields"
  check "$arch: summary, licence, packager, description" "$E2E_DIR/$arch.fields" \
    test "$(grep -c . "$E2E_DIR/$arch.fields")" -ge 5
  rpm -qp --requires "$rpm" >"$E2E_DIR/$arch.requires" 2>&1
  check "$arch: requires nothing but rpm's own features" "$E2E_DIR/$arch.requires" \
    test -s "$E2E_DIR/$arch.requires" -a -z "$(grep -v '^rpmlib(' "$E2E_DIR/$arch.requires")"
  check "$arch: an xz payload" "" test "$(query '%{PAYLOADCOMPRESSOR}')" = xz
  check "$arch: no script run at install or erase" "" \
    test -z "$(rpm -qp --scripts "$rpm" 2>/dev/null)"

  query '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\n]' \
    >"$E2E_DIR/$arch.files"
  printf '%s\n' '-rwxr-xr-x root/root /usr/bin/smsprobe' \
    'drwxr-xr-x root/root /usr/share/doc/smsprobe' \
    '-rw-r--r-- root/root /usr/share/doc/smsprobe/README.md.gz' \
    '-rw-r--r-- root/root /usr/share/doc/smsprobe/README.zh-CN.md.gz' \
    '-rw-r--r-- root/root /usr/share/doc/smsprobe/changelog.gz' \
    '-rw-r--r-- root/root /usr/share/doc/smsprobe/copyright' \
    '-rw-r--r-- root/root /usr/share/doc/smsprobe/table.png' \
    '-rw-r--r-- root/root /usr/share/man/man1/smsprobe.1.gz' >"$E2E_DIR/$arch.want"
  check_same "$arch: its files (none of the system's directories), modes, owners" \
    "$E2E_DIR/$arch.want" "$E2E_DIR/$arch.files"
  if [[ -n "$epoch" ]]; then
    query '[%{FILEMTIMES}\n]%{BUILDTIME}\n' >"$E2E_DIR/$arch.times"
    check "$arch: every file's time and the build time are the last commit's ($epoch)" \
      "$E2E_DIR/$arch.times" test -z "$(grep -vx "$epoch" "$E2E_DIR/$arch.times")"
  fi

  mkdir "$E2E_DIR/$arch"
  (cd "$E2E_DIR/$arch" && rpm2cpio "$rpm" | cpio -idm --quiet) ||
    die "$rpm does not unpack"
  check_static_binary "$arch" "$E2E_DIR/$arch/usr/bin/smsprobe" "${machine[$arch]}"

  rc=0
  rpmlint -r "$SOURCE_DIR/packaging/rpm/smsprobe.rpmlintrc" "$rpm" \
    >"$E2E_DIR/$arch.rpmlint" 2>&1 || rc=$?
  grep -E ': [EW]: ' "$E2E_DIR/$arch.rpmlint" | sed 's/^/    rpmlint: /' || true
  check "$arch: rpmlint finds no error (status $rc)" "$E2E_DIR/$arch.rpmlint" \
    test "$rc" = 0 -a -z "$(grep -E ': E: ' "$E2E_DIR/$arch.rpmlint")"
done
e2e_done
