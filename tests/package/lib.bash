# Shared by the package tests (sourced): the end-to-end helpers, where the
# release's packages are, and what each must hold.
#
# From the environment (tests/package/CMakeLists.txt): DEB_DIR, DEB_VERSION,
# SMSPROBE_VERSION, SOURCE_DIR, BUILD_DIR, CMAKE_COMMAND, MODEM_SIM_BIN.
: "${DEB_DIR:?}" "${DEB_VERSION:?}" "${SMSPROBE_VERSION:?}" "${SOURCE_DIR:?}"
source "$SOURCE_DIR/tests/e2e/lib/common.bash"

# deb_file ARCH: the package of ARCH, as release_linux names it.
deb_file() { echo "$DEB_DIR/smsprobe_${DEB_VERSION}_$1.deb"; }

# static_tarball ARCH: the static binary's tarball of ARCH (x86_64, i686,
# armv5, arm64, mipsel, mips); rpm_file ARCH: the .rpm of ARCH (x86_64,
# aarch64); as release_linux names them.
static_tarball() { echo "$DEB_DIR/smsprobe-${SMSPROBE_VERSION}-linux-$1.tar.gz"; }
rpm_file() { echo "$DEB_DIR/smsprobe-${DEB_VERSION}-1.$1.rpm"; }

# shipped_readme NAME: the tree's README NAME (README.md, README.zh-CN.md)
# as the release ships it (cmake/shipped_readme.cmake), on standard output.
shipped_readme() {
  local out
  out="$(mktemp)"
  "${CMAKE_COMMAND:?}" "-DIN=$SOURCE_DIR/$1" "-DOUT=$out" \
    -P "$SOURCE_DIR/cmake/shipped_readme.cmake" && cat "$out"
  rm -f "$out"
}

# need_release_files FILE...: the release's files are there, or the test
# cannot run (a failure under CI, a skip otherwise). need_debs ARCH...: the
# packages of each ARCH.
need_release_files() {
  local file
  for file in "$@"; do
    [[ -f "$file" ]] || cannot_run "$file is missing (scripts/release makes it)"
  done
}
need_debs() {
  local arch
  for arch in "$@"; do need_release_files "$(deb_file "$arch")"; done
}

# The static builds: the release's name of each architecture, what file(1)
# says of its binary, and the qemu-user emulator it runs under here.
STATIC_ARCHES=(x86_64 i686 armv5 arm64 mipsel mips)
declare -A STATIC_MACHINE=([x86_64]="64-bit LSB .*x86-64" [i686]="32-bit LSB .*Intel 80386"
  [armv5]="32-bit LSB .*ARM, EABI5" [arm64]="64-bit LSB .*ARM aarch64"
  [mipsel]="32-bit LSB .*MIPS, MIPS32" [mips]="32-bit MSB .*MIPS, MIPS32")
declare -A STATIC_QEMU=([x86_64]=qemu-x86_64-static [i686]=qemu-i386-static
  [armv5]=qemu-arm-static [arm64]=qemu-aarch64-static
  [mipsel]=qemu-mipsel-static [mips]=qemu-mips-static)
# The oldest core of each family that the binary is for, as qemu names it:
# the one it is run on (static_bytes.sh).
declare -A STATIC_OLDEST_CPU=([x86_64]=qemu64 [i686]=pentium2 [armv5]=arm926
  [arm64]=cortex-a53 [mipsel]=4Kc [mips]=4Kc)

# check_static_binary LABEL FILE MACHINE: FILE is an executable of MACHINE
# (a pattern of file(1)'s words) that loads nothing: no interpreter, no
# NEEDED entry; stripped, with no path of the source tree in it.
check_static_binary() {
  local label="$1" bin="$2" machine="$3" out="$E2E_DIR/${1//[^A-Za-z0-9]/_}"
  file -b "$bin" >"$out.file"
  check "$label: the binary is an ELF $machine executable" "$out.file" \
    grep -qE "^ELF $machine" "$out.file"
  readelf -lW "$bin" >"$out.segments" 2>&1
  check "$label: readelf: no program interpreter" "$out.segments" \
    eval "grep -q 'Program Headers' '$out.segments' && ! grep -qE 'INTERP|Requesting program interpreter' '$out.segments'"
  readelf -dW "$bin" >"$out.dynamic" 2>&1
  check "$label: readelf: no NEEDED library" "$out.dynamic" \
    eval "! grep -q '(NEEDED)' '$out.dynamic'"
  readelf -SW "$bin" >"$out.sections"
  check "$label: stripped (no symbol table, no debug info)" "$out.sections" \
    test -z "$(grep -E ' \.(symtab|debug_[a-z]+) ' "$out.sections")"
  check "$label: no path of the source tree in the binary ($SOURCE_DIR)" "" \
    test -z "$(grep -aoF "$SOURCE_DIR" "$bin")"
}

# gzip_clean FILE: made with -n -9: no name (FLG without FNAME), no time
# (MTIME 0), best compression (XFL 2); and intact.
gzip_clean() {
  local header
  header="$(head -c 10 "$1" | od -An -tx1 | tr -d ' \n')"
  [[ "${header:0:6}" == 1f8b08 ]] && (((0x${header:6:2} & 0x08) == 0)) &&
    [[ "${header:8:8}" == 00000000 && "${header:16:2}" == 02 ]] &&
    gzip -t "$1"
}

# release_epoch: the time every stamp must have, the release's
# SOURCE_DATE_EPOCH, which is the last commit's unless it was set; "" where
# neither is known.
release_epoch() {
  if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    echo "$SOURCE_DATE_EPOCH"
  elif command -v git >/dev/null && git -C "$SOURCE_DIR" rev-parse HEAD >/dev/null 2>&1; then
    git -C "$SOURCE_DIR" log -1 --format=%ct
  fi
}

# Every path of the package, below its root, and its mode: the program,
# its manual page, and the documents Debian wants beside every package.
PACKAGE_PATHS=$(
  cat <<'EOF'
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/smsprobe
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/smsprobe/
-rw-r--r-- ./usr/share/doc/smsprobe/README.md.gz
-rw-r--r-- ./usr/share/doc/smsprobe/README.zh-CN.md.gz
-rw-r--r-- ./usr/share/doc/smsprobe/changelog.gz
-rw-r--r-- ./usr/share/doc/smsprobe/copyright
-rw-r--r-- ./usr/share/doc/smsprobe/table.png
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/smsprobe.1.gz
EOF
)

# man_quiet TEXT ERR ARG...: man ARG... (-l FILE, or a name) rendered as
# text into TEXT, its warnings (groff's, every one on) into ERR; true when
# it renders and says nothing.
man_quiet() {
  local text="$1" err="$2"
  shift 2
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -P cat "$@" >"$text" 2>"$err" &&
    [[ -s "$text" && ! -s "$err" ]]
}

# man_page_renders NAME ARG...: the page man ARG... finds renders with no
# warning, and its text has every section and what each must name.
man_page_renders() {
  local name="$1" text="$E2E_DIR/$1.txt" err="$E2E_DIR/$1.err" want
  shift
  check "manual page ($name): man renders it with no warning" "$err" \
    man_quiet "$text" "$err" "$@"
  for want in NAME SYNOPSIS DESCRIPTION OPTIONS --help --version --parallel ENVIRONMENT \
    FILES "EXIT STATUS" --json "JSON DOCUMENT" lasting_names \
    SMSPROBE_PORTS SMSPROBE_NO_CONVERT /sys/class/tty /dev/tty dialout \
    filure "GetCommState failed with error" "WriteComm failed with error" \
    "smsprobe $SMSPROBE_VERSION" 不可用 不AT 未读卡 无信号 端口号 信号强度; do
    check "manual page ($name): has '$want'" "" grep -qF -- "$want" "$text"
  done
}

# groff_quiet GZ ERR: the page's source through groff with every warning on
# (-ww), and nothing said.
groff_quiet() {
  zcat "$1" | groff -man -Tutf8 -ww -z 2>"$2" && [[ ! -s "$2" ]]
}

# grants_licence COPYRIGHT: a machine-readable Debian copyright file whose
# Files: * paragraph is under the MIT License, and whose License: MIT
# paragraph is the text of the tree's LICENSE after its copyright line.
grants_licence() {
  head -n 1 "$1" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
    awk '/^Files: \*$/ { f = 1 } f && /^License: / { print; exit }' "$1" | grep -qx 'License: MIT' &&
    cmp -s <(tail -n +5 "$SOURCE_DIR/LICENSE") \
      <(awk '/^License: MIT$/ { n++; next } n == 2 && /^ / { print } n == 2 && !/^ / { exit }' "$1" |
        sed -e 's/^ //' -e 's/^\.$//')
}

# names_every_file CHANGELOG: the entry of the release the build counts
# from (its version the build's first three numbers) names each file of the
# release (DEB_DIR), with that version in place of the build's.
names_every_file() {
  local entry version file name missing=0
  version="${SMSPROBE_VERSION%%-*}"
  entry="$(awk -v head="smsprobe ($version) " '
    index($0, head) == 1 { f = 1; print; next } f && /^[a-z]/ { exit } f { print }' "$1")"
  [[ -n "$entry" ]] || { echo "no entry of $version"; return 1; }
  for file in "$DEB_DIR"/smsprobe[-_]*.{deb,rpm,tar.gz,zip} "$DEB_DIR/SHA256SUMS"; do
    [[ -e "$file" ]] || continue
    name="$(basename "$file")"
    name="${name//$SMSPROBE_VERSION/$version}"
    name="${name//$DEB_VERSION/$version}"
    if ! grep -qF -- "$name" <<<"$entry"; then
      echo "not named: $name"
      missing=1
    fi
  done
  return "$missing"
}
