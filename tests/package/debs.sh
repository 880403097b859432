# The release's three Debian packages, amd64, arm64 and armhf, as files:
# their control fields (Depends from dpkg-shlibdeps, unqualified; none for
# armhf's static ARMv5 binary), their paths and modes, every time stamp the
# last commit's, gzip members with no name or time, a stripped binary of the
# right machine with no path of the build in it (armhf's loading nothing),
# the manual page rendering clean, and lintian with no error and no warning
# (armhf's one tag overridden in the package, and the override used). Then `cmake --install` of this build tree: the same paths, and
# the same bytes but for the binary, as the amd64 package.
source "$(dirname "$0")/lib.bash"
need dpkg-deb lintian file readelf man groff zcat ar tar "$CMAKE_COMMAND"
need_debs amd64 arm64 armhf
# The armv5 tarball's binary, which the armhf package must hold.
need_release_files "$(static_tarball armv5)"
mkdir "$E2E_DIR/armv5"
tar -C "$E2E_DIR/armv5" --strip-components=1 -xzf "$(static_tarball armv5)" ||
  die "$(static_tarball armv5) does not unpack"

# armhf holds lintian's override for its static binary as well.
ARMHF_PATHS="$(awk '{ print } $2 == "./usr/share/doc/smsprobe/table.png" {
  print "drwxr-xr-x ./usr/share/lintian/"
  print "drwxr-xr-x ./usr/share/lintian/overrides/"
  print "-rw-r--r-- ./usr/share/lintian/overrides/smsprobe" }' <<<"$PACKAGE_PATHS")"

epoch="$(release_epoch)"

# depends_computed FIELD: dpkg-shlibdeps' form for the C and C++ runtime,
# each versioned, none qualified by an architecture or a cross package.
depends_computed() {
  local entry
  [[ "$1" =~ (^|, )libc6\ \(\>=\ [0-9.]+\)(,|$) ]] &&
    [[ "$1" =~ (^|, )libstdc\+\+6\ \(\>=\ [0-9.]+\)(,|$) ]] || return 1
  IFS=, read -r -a entries <<<"$1"
  for entry in "${entries[@]}"; do
    [[ "$entry" =~ ^\ ?[a-z0-9.+-]+\ \(\>=\ [0-9.:~+-]+\)$ ]] || return 1
    [[ "$entry" != *-cross* ]] || return 1
  done
}

field() { dpkg-deb -f "$deb" "$1"; }

for arch in amd64 arm64 armhf; do
  deb="$(deb_file "$arch")"
  root="$E2E_DIR/$arch"
  mkdir -p "$root"
  echo "--- $deb"

  # Control fields.
  check "$arch: Package smsprobe" "" test "$(field Package)" = smsprobe
  check "$arch: Version $DEB_VERSION" "" test "$(field Version)" = "$DEB_VERSION"
  check "$arch: Architecture $arch" "" test "$(field Architecture)" = "$arch"
  dpkg-deb -f "$deb" >"$E2E_DIR/$arch.control"
  check "$arch: Maintainer, Section, Priority, Description" "$E2E_DIR/$arch.control" \
    test -n "$(field Maintainer)" -a -n "$(field Section)" -a \
    -n "$(field Priority)" -a -n "$(field Description)"
  if [[ "$arch" == armhf ]]; then
    check "$arch: no Depends, the binary being static ($(field Depends))" \
      "$E2E_DIR/$arch.control" test -z "$(field Depends)"
  else
    check "$arch: Depends as dpkg-shlibdeps computes it ($(field Depends))" \
      "$E2E_DIR/$arch.control" depends_computed "$(field Depends)"
  fi

  # Paths, modes, owners and times of the files.
  TZ=UTC dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time \
    >"$E2E_DIR/$arch.tar" || die "$deb: no data archive"
  awk '{ print $1, $6 }' "$E2E_DIR/$arch.tar" >"$E2E_DIR/$arch.paths"
  paths="$PACKAGE_PATHS"
  [[ "$arch" == armhf ]] && paths="$ARMHF_PATHS"
  check_same "$arch: the paths and their modes" <(echo "$paths") \
    "$E2E_DIR/$arch.paths"
  check "$arch: every path owned by root/root" "$E2E_DIR/$arch.tar" \
    test -z "$(awk '$2 != "root/root"' "$E2E_DIR/$arch.tar")"
  if [[ -n "$epoch" ]]; then
    stamp="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')"
    check "$arch: every file's time is the last commit's ($stamp)" "$E2E_DIR/$arch.tar" \
      test -z "$(awk -v s="$stamp" '$4 " " $5 != s' "$E2E_DIR/$arch.tar")"
    stamp="$(date -u -d "@$epoch" '+%b %e %H:%M %Y')"
    TZ=UTC ar tv "$deb" >"$E2E_DIR/$arch.ar"
    check "$arch: every ar member's time is the last commit's ($stamp)" "$E2E_DIR/$arch.ar" \
      test -z "$(grep -vF " $stamp " "$E2E_DIR/$arch.ar")"
  fi

  dpkg-deb -x "$deb" "$root"
  for gz in "$root"/usr/share/man/man1/smsprobe.1.gz "$root"/usr/share/doc/smsprobe/*.gz; do
    check "$arch: ${gz#"$root"} made with gzip -n -9" "" gzip_clean "$gz"
  done

  # The binary.
  bin="$root/usr/bin/smsprobe"
  case "$arch" in
    amd64) machine="x86-64" ;;
    arm64) machine="ARM aarch64" ;;
    armhf) machine="ARM, EABI5" ;;
  esac
  if [[ "$arch" == armhf ]]; then
    check_static_binary "$arch" "$bin" "${STATIC_MACHINE[armv5]}"
    check "$arch: the binary is the armv5 tarball's" "" \
      cmp -s "$bin" "$E2E_DIR/armv5/smsprobe"
  fi
  file -b "$bin" >"$E2E_DIR/$arch.file"
  check "$arch: the binary is a $machine executable" "$E2E_DIR/$arch.file" \
    grep -qF "$machine" "$E2E_DIR/$arch.file"
  readelf -S -W "$bin" >"$E2E_DIR/$arch.sections"
  check "$arch: the binary is stripped (no symbol table, no debug info)" \
    "$E2E_DIR/$arch.sections" \
    test -z "$(grep -E ' \.(symtab|debug_[a-z]+) ' "$E2E_DIR/$arch.sections")"
  check "$arch: no path of the source tree in the binary ($SOURCE_DIR)" "" \
    test -z "$(grep -aoF "$SOURCE_DIR" "$bin")"

  # The manual page and the documents.
  man_page_renders "$arch" -l "$root/usr/share/man/man1/smsprobe.1.gz"
  check "$arch: groff -man -Tutf8 -ww says nothing" "$E2E_DIR/$arch.groff" \
    groff_quiet "$root/usr/share/man/man1/smsprobe.1.gz" "$E2E_DIR/$arch.groff"
  check_same "$arch: the README is the tree's, as shipped" <(shipped_readme README.md) \
    <(zcat "$root/usr/share/doc/smsprobe/README.md.gz")
  check_same "$arch: the Chinese README is the tree's, as shipped" \
    <(shipped_readme README.zh-CN.md) \
    <(zcat "$root/usr/share/doc/smsprobe/README.zh-CN.md.gz")
  check "$arch: the READMEs' picture is the tree's docs/table.png" "" \
    cmp -s "$SOURCE_DIR/docs/table.png" "$root/usr/share/doc/smsprobe/table.png"
  check_same "$arch: the copyright file is the tree's" \
    "$SOURCE_DIR/packaging/debian/copyright" "$root/usr/share/doc/smsprobe/copyright"
  check "$arch: the copyright file grants the MIT License, in LICENSE's words" \
    "$root/usr/share/doc/smsprobe/copyright" \
    grants_licence "$root/usr/share/doc/smsprobe/copyright"
  zcat "$root/usr/share/doc/smsprobe/changelog.gz" >"$E2E_DIR/$arch.changelog"
  check "$arch: the changelog opens with an entry of smsprobe" "$E2E_DIR/$arch.changelog" \
    grep -qE '^smsprobe \([0-9][^)]*\) [a-z]+; urgency=' "$E2E_DIR/$arch.changelog"
  check "$arch: the changelog's first entry is this package's version, $DEB_VERSION" \
    "$E2E_DIR/$arch.changelog" \
    grep -qxF "smsprobe ($DEB_VERSION) unstable; urgency=medium" \
    <(head -n 1 "$E2E_DIR/$arch.changelog")
  if [[ "$DEB_VERSION" != "$SMSPROBE_VERSION" ]]; then
    check "$arch: the first entry names the version as --version spells it, $SMSPROBE_VERSION" \
      "$E2E_DIR/$arch.changelog" \
      grep -qF " $SMSPROBE_VERSION" <(awk 'NR > 1 && /^[a-z]/ { exit } { print }' "$E2E_DIR/$arch.changelog")
  fi
  check "$arch: the release's entry names every file of the release" \
    "$E2E_DIR/$arch.changelog" names_every_file "$E2E_DIR/$arch.changelog"

  # lintian: every finding shown; an error or a warning fails. (As root it
  # says, on stderr, that root is not recommended.)
  rc=0
  lintian --fail-on error,warning --display-info "$deb" \
    >"$E2E_DIR/$arch.lintian" 2>"$E2E_DIR/$arch.lintian.err" || rc=$?
  sed 's/^/    lintian: /' "$E2E_DIR/$arch.lintian"
  check "$arch: lintian finds no error and no warning (status $rc)" \
    "$E2E_DIR/$arch.lintian.err" \
    test "$rc" = 0 -a -z "$(grep -E '^[EW]: ' "$E2E_DIR/$arch.lintian")"
  if [[ "$arch" == armhf ]]; then
    # Once more showing what the overrides hid: the one tag, and nothing else.
    lintian --show-overrides "$deb" >"$E2E_DIR/$arch.overridden" 2>/dev/null || true
    check "$arch: lintian's one overridden tag is statically-linked-binary" \
      "$E2E_DIR/$arch.overridden" test "$(grep '^O: ' "$E2E_DIR/$arch.overridden")" = \
      "O: smsprobe: statically-linked-binary [usr/bin/smsprobe]"
  fi
done

# cmake --install of this build: the package's paths below the prefix,
# with the same modes; the same bytes for all but the binary, which this
# build compiles with other flags.
prefix="$E2E_DIR/prefix"
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$prefix/usr" \
  >"$E2E_DIR/install.log" 2>&1 || die "cmake --install failed: $(cat "$E2E_DIR/install.log")"
(cd "$prefix" && find . -mindepth 1 | while read -r path; do
  if [[ -d "$path" ]]; then
    echo "$(stat -c %A "$path") $path/"
  else
    echo "$(stat -c %A "$path") $path"
  fi
done) | sort -k2 >"$E2E_DIR/install.paths"
sort -k2 <(echo "$PACKAGE_PATHS") >"$E2E_DIR/want.paths"
check_same "cmake --install: the package's paths and modes" \
  "$E2E_DIR/want.paths" "$E2E_DIR/install.paths"
while read -r _ path; do
  [[ "$path" == */ || "$path" == ./usr/bin/smsprobe ]] && continue
  check "cmake --install: ${path#.} is the amd64 package's" "" \
    cmp -s "$prefix/$path" "$E2E_DIR/amd64/$path"
done <<<"$PACKAGE_PATHS"
file -b "$prefix/usr/bin/smsprobe" >"$E2E_DIR/install.file"
check "cmake --install: usr/bin/smsprobe is an executable" "$E2E_DIR/install.file" \
  grep -q 'ELF.*executable' "$E2E_DIR/install.file"

e2e_done
