# The amd64 package installed as a user installs it, as root: dpkg -i;
# smsprobe from PATH against simulated modems, the table byte for byte
# (tests/e2e/linux_bytes.sh on the installed program); the manual page, as
# man finds it; dpkg -r, after which every file the package listed is gone.
#
# It changes the machine's installed packages, so it runs only as root,
# and only where no smsprobe is installed already (under CI both are a
# failure, not a skip). Whatever happens, the package is removed at exit.
source "$(dirname "$0")/lib.bash"

[[ "$(id -u)" -eq 0 ]] || cannot_run "needs root: it installs the package with dpkg -i"
need dpkg dpkg-query man groff zcat "$MODEM_SIM_BIN"
need_debs amd64
deb="$(deb_file amd64)"

installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' smsprobe 2>/dev/null)" == installed ]]
}
if installed; then
  cannot_run "a smsprobe package is installed here already; the test would replace and remove it"
fi
if [[ -e /usr/bin/smsprobe ]]; then
  cannot_run "/usr/bin/smsprobe exists and belongs to no package; the test would replace it"
fi

# dpkg_waiting ARG...: dpkg ARG..., waiting (up to 5 minutes) while another
# program (apt, another dpkg) holds dpkg's lock, and saying so once.
dpkg_waiting() {
  local i out="$E2E_DIR/dpkg.out"
  for ((i = 0; i < 60; i++)); do
    dpkg "$@" >"$out" 2>&1 && { cat "$out"; return 0; }
    grep -q 'locked by another process' "$out" || { cat "$out"; return 1; }
    ((i > 0)) || echo "waiting for the package manager's lock: $(grep -m1 'locked' "$out")" >&2
    sleep 5
  done
  cat "$out"
  return 1
}

e2e_at_exit 'installed && dpkg_waiting -r smsprobe'
# The paths included again, for a system whose dpkg leaves manual pages
# and documents out (path-exclude, as slim container images have it).
dpkg_waiting --path-include='/usr/share/man/man1/smsprobe.1.gz' \
  --path-include='/usr/share/doc/smsprobe/*' \
  -i "$deb" >"$E2E_DIR/dpkg-i" 2>&1 || true
gate "dpkg -i $(basename "$deb")" "$E2E_DIR/dpkg-i" installed || e2e_done
check "dpkg-query: version $DEB_VERSION, amd64" "" test \
  "$(dpkg-query -W -f='${Version} ${Architecture}' smsprobe)" = "$DEB_VERSION amd64"
dpkg -L smsprobe >"$E2E_DIR/listed"

# From PATH, as a user runs it.
check "smsprobe on PATH is /usr/bin/smsprobe" "" \
  test "$(command -v smsprobe)" = /usr/bin/smsprobe
rc=0
SMSPROBE_BIN=smsprobe bash "$SOURCE_DIR/tests/e2e/linux_bytes.sh" || rc=$?
check "linux_bytes.sh on the installed smsprobe passes (status $rc)" "" test "$rc" = 0

# The manual page where man looks for it.
check "man -w smsprobe finds the installed page" "" \
  test "$(man -w smsprobe)" = /usr/share/man/man1/smsprobe.1.gz
# man-db keeps formatted pages in /var/cache/man and serves one as long as
# the source is not newer: a release of another commit with the same
# SOURCE_DATE_EPOCH, installed earlier on this machine, left one.
rm -f /var/cache/man/cat1/smsprobe.1* /var/cache/man/*/cat1/smsprobe.1*
man_page_renders installed smsprobe
check "the installed page: groff -man -Tutf8 -ww says nothing" "$E2E_DIR/groff" \
  groff_quiet /usr/share/man/man1/smsprobe.1.gz "$E2E_DIR/groff"

# Removed: every file it listed is gone; of its directories, those no other
# package has are gone too.
dpkg_waiting -r smsprobe >"$E2E_DIR/dpkg-r" 2>&1 || true
check "dpkg -r smsprobe" "$E2E_DIR/dpkg-r" eval '! installed'
left=()
while read -r path; do
  [[ "$path" == /. ]] && continue
  if [[ -d "$path" && ! -L "$path" ]]; then
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path/")
  elif [[ -e "$path" || -L "$path" ]]; then
    left+=("$path")
  fi
done <"$E2E_DIR/listed"
check "after dpkg -r, nothing of the $(grep -vcx /. "$E2E_DIR/listed") paths it listed is left: ${left[*]:-}" \
  "$E2E_DIR/listed" test "${#left[@]}" = 0
check "after dpkg -r, /usr/share/doc/smsprobe is gone" "" test ! -e /usr/share/doc/smsprobe
check "after dpkg -r, smsprobe is no longer on PATH" "" \
  eval '! command -v smsprobe >/dev/null'

e2e_done
