# Shared by the package tests (sourced): the end-to-end helpers, where the
# release's packages are, and what each must hold.
#
# From the environment (tests/package/CMakeLists.txt): DEB_DIR, DEB_VERSION,
# SMSPROBE_VERSION, SOURCE_DIR, BUILD_DIR, CMAKE_COMMAND, MODEM_SIM_BIN.
: "${DEB_DIR:?}" "${DEB_VERSION:?}" "${SMSPROBE_VERSION:?}" "${SOURCE_DIR:?}"
source "$SOURCE_DIR/tests/e2e/lib/common.bash"

# deb_file ARCH: the package of ARCH, as release_linux names it.
deb_file() { echo "$DEB_DIR/smsprobe_${DEB_VERSION}_$1.deb"; }

# need_debs ARCH...: the packages are there, or the test cannot run (a
# failure under CI, a skip otherwise).
need_debs() {
  local arch file
  for arch in "$@"; do
    file="$(deb_file "$arch")"
    [[ -f "$file" ]] || cannot_run "$file is missing (scripts/release makes it)"
  done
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
  for want in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" \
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
