# Shared by the Windows end-to-end scripts: the .exe under Wine, in a Wine
# prefix of the script's own and, where the system allows it, with a /dev of
# its own (sourced instead of common.bash, which it sources).
#
# Wine lists as COM ports the machine's /dev/ttyS*, ttyUSB* and ttyACM* next
# to the ones mapped in its registry, so the table would differ from machine
# to machine. The script therefore starts itself again in a mount namespace
# of its own and mounts there a /dev with only what Wine and the tests use
# (scripts/lib/private_dev.sh). Every process of the test - the simulated
# modems, tmux, Wine and its server - runs in that namespace. WINE_DEV says
# which mode ran:
#   private  the /dev of the test only: the table is exact, row by row
#   host     the machine's /dev (no namespace could be made): rows of the
#            machine's own ports may come in between and are tolerated
# SMSPROBE_WINE_NS=none in the environment asks for the host mode.

: "${SOURCE_DIR:?SOURCE_DIR, the source tree, is not set (ctest sets it)}"
source "$SOURCE_DIR/scripts/lib/private_dev.sh"
if [[ -z "${SMSPROBE_WINE_NS:-}" ]]; then
  read -r -a wine_ns <<<"$(private_dev_namespace)"
  if command -v unshare >/dev/null 2>&1 && "${wine_ns[@]}" true 2>/dev/null; then
    export SMSPROBE_WINE_NS="${wine_ns[*]}"
    exec "${wine_ns[@]}" bash "$0" "$@"
  fi
  export SMSPROBE_WINE_NS=none
fi

source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
need "$SMSPROBE_EXE" "$MODEM_SIM_BIN" wine wineserver

# WINE_FAILING: a port whose device exists but cannot be opened.
WINE_FAILING=/dev/modem-gone
WINE_DEV=host
if [[ "$SMSPROBE_WINE_NS" != none ]]; then
  mkdir "$E2E_DIR/dev"
  if private_dev "$E2E_DIR/dev" "${WINE_FAILING#/dev/}" 2>"$E2E_DIR/dev.log"; then
    WINE_DEV=private
  else
    cat "$E2E_DIR/dev.log" >&2
  fi
fi
if [[ "$WINE_DEV" == host ]]; then
  # Root can always make the namespace; under CI the exact table is required.
  if [[ "$(id -u)" -eq 0 && "${CI:-}" == true ]]; then
    die "no private /dev could be made as root (CI=true: the port list must be exact)"
  fi
  # A port that cannot be opened, for any user: a directory.
  WINE_FAILING="$E2E_DIR/not-a-port"
  mkdir "$WINE_FAILING"
  echo "mode: host /dev (${SMSPROBE_WINE_NS}): the machine's own COM ports are tolerated"
else
  echo "mode: private /dev ($SMSPROBE_WINE_NS): the port list is exactly the test's"
fi

# A path where no device is, for a COM name whose device is missing.
WINE_MISSING="$E2E_DIR/no-such-device"

# A fresh prefix in the build folder (never the user's ~/.wine), wiped at
# the start; the server's socket directory in the test's temp dir. The
# build folder is the one that holds tools/modem_sim.
WINE_PREFIX_ROOT="$(cd "$(dirname "$MODEM_SIM_BIN")/.." && pwd)"
if [[ ! -w "$WINE_PREFIX_ROOT" ]]; then
  echo "note: $WINE_PREFIX_ROOT is not writable; the Wine prefix goes to $E2E_DIR"
  WINE_PREFIX_ROOT="$E2E_DIR"
fi
export WINEPREFIX="$WINE_PREFIX_ROOT/wine-prefix-$E2E_NAME"
export WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d'
# E2E_WINEARCH=win32: a prefix that is a 32-bit Windows, as an old gateway
# PC is; it needs Wine's 32-bit side (wine32), and the prefix is made here,
# after it was installed (a prefix made before cannot start a 32-bit
# program: "could not load kernel32.dll, status c0000135").
if [[ -n "${E2E_WINEARCH:-}" ]]; then
  export WINEARCH="$E2E_WINEARCH"
  [[ "$WINEARCH" != win32 ]] || need /usr/lib/wine/wine
fi
export TMPDIR="$E2E_DIR/tmp"
mkdir "$TMPDIR"
if ! rm -rf "$WINEPREFIX" 2>/dev/null; then
  echo "note: $WINEPREFIX cannot be removed (another user's?); using $E2E_DIR"
  WINEPREFIX="$E2E_DIR/wine-prefix-$E2E_NAME"
fi
e2e_at_exit 'wineserver -k; wineserver -w'

# wine_restart: stops the server and waits for it; the next wine starts a
# new one, which reads the port mapping afresh.
wine_restart() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# wine_done: e2e_done, after removing the prefix (some 700 MB) when every
# check passed; a failed run leaves it for a look.
wine_done() {
  # The prefix the runs had is the Windows asked for.
  if [[ -n "${E2E_WINEARCH:-}" ]]; then
    check "the Wine prefix is a $E2E_WINEARCH one" "$WINEPREFIX/system.reg" \
      grep -qx "#arch=$E2E_WINEARCH" "$WINEPREFIX/system.reg"
  fi
  if ((E2E_FAILS == 0)); then
    wine_restart
    rm -rf "$WINEPREFIX"
  fi
  e2e_done
}

# wine_map_ports NAME=PATH...: maps each COM name to its Unix path in the
# prefix, in one import, and restarts the server so that Wine lists them
# (it reads the mapping when it starts).
wine_map_ports() {
  local map name path
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for map in "$@"; do
      name="${map%%=*}" path="${map#*=}"
      printf '"%s"="%s"\r\n' "$name" "$path"
    done
  } >"$E2E_DIR/ports.reg"
  wine reg import "$E2E_DIR/ports.reg" >"$E2E_DIR/reg.log" 2>&1 ||
    { cat "$E2E_DIR/reg.log"; die "wine reg import failed"; }
  wine_restart
}

# wine_without_caps: as root, every later wine and wineserver of the script
# runs without CAP_SYS_ADMIN (setpriv --bounding-set=-all), so that a tty's
# TIOCEXCL refuses Wine's opens as it refuses any user's: the server, which
# opens the devices, starts from one of them. A user has no such capability.
wine_without_caps() {
  [[ "$(id -u)" -eq 0 ]] || return 0
  need setpriv
  wine() { setpriv --bounding-set=-all wine "$@"; }
  wineserver() { setpriv --bounding-set=-all wineserver "$@"; }
}

# wine_exclusive_ptys N: N ptys made busy outside Wine
# (lib/exclusive_ptys.py), their paths in EXCLUSIVE_PTYS; wine_make_exclusive
# then sets TIOCEXCL on them (after a Wine holder opened one, say).
wine_exclusive_ptys() {
  local t
  python3 "$SOURCE_DIR/tests/e2e/lib/exclusive_ptys.py" "$1" "$E2E_DIR/exclusive.go" \
    "$E2E_DIR/exclusive.stop" >"$E2E_DIR/exclusive.out" &
  e2e_at_exit "touch '$E2E_DIR/exclusive.stop'"
  for ((t = 0; t < 100; t++)); do
    [[ -s "$E2E_DIR/exclusive.out" ]] && break
    sleep 0.1
  done
  read -r -a EXCLUSIVE_PTYS <"$E2E_DIR/exclusive.out" || die "the helper made no ptys"
}
wine_make_exclusive() {
  local t
  touch "$E2E_DIR/exclusive.go"
  for ((t = 0; t < 100; t++)); do
    grep -q exclusive "$E2E_DIR/exclusive.out" && return 0
    sleep 0.1
  done
  die "the busy ports were not made exclusive"
}

# wine_hold_port HOLDER COMn: the Wine program HOLDER (lib/port_holder.cpp,
# built) holds COMn until the script ends; its Windows process id in
# HOLDER_PID.
wine_hold_port() {
  local t word out="$E2E_DIR/holder.$2"
  wine "$1" "$2" 'Z:'"${E2E_DIR//\//\\}"'\holder.stop' >"$out" 2>&1 &
  e2e_at_exit "touch '$E2E_DIR/holder.stop'"
  for ((t = 0; t < 300; t++)); do
    grep -q '^held\|^refused' "$out" 2>/dev/null && break
    sleep 0.1
  done
  read -r word HOLDER_PID <"$out" || true
  HOLDER_PID="${HOLDER_PID%$'\r'}"
  [[ "${word:-}" == held ]] || die "$(basename "$1") did not hold $2: $(cat "$out")"
}
