# A port that another program has open is never shared, as on Windows: the
# row is 不可用, the holder receives none of the modem's bytes, and standard
# error names the holder, whatever it took to guard the port (a lock,
# TIOCEXCL, nothing) and whatever node of the port it opened; a live UUCP
# lock file holds the port, and is named with its process and how to tell
# whether it is stale; a stale one does not hold it. Then Debian's picocom and
# minicom as the holders, and picocom kept out while the tool waits at its
# prompt. As root, also the tool as an ordinary user against a root holder
# that it cannot see (named by the programs known to take modem ports), and
# a second node of a pty bound in a holder's own mount namespace. The
# ordinary user's run of the whole script is asuser.linux_holders.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" python3 picocom minicom tmux setsid \
  setpriv unshare pgrep

as_root=0
[[ "$(id -u)" -eq 0 ]] && as_root=1

# holder NAME MODE NODE: a process named NAME (prctl(PR_SET_NAME)) that opens
# NODE, takes what MODE says (flock, excl: TIOCEXCL, none) and reads from it
# into $E2E_DIR/NAME.got until it is stopped; its pid in HOLDER. Waits until
# it holds the port.
cat >"$E2E_DIR/holder.py" <<'PY'
import ctypes, fcntl, os, signal, sys, termios
name, mode, node, got = sys.argv[1:5]
fd = os.open(node, os.O_RDWR | os.O_NOCTTY)
if mode == "flock":
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
if mode == "excl":
    fcntl.ioctl(fd, termios.TIOCEXCL)
def stop(*_):
    # TIOCEXCL belongs to the terminal, which the simulator keeps open.
    if mode == "excl":
        fcntl.ioctl(fd, termios.TIOCNXCL)
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
ctypes.CDLL(None).prctl(15, name.encode(), 0, 0, 0)  # PR_SET_NAME
out = os.open(got, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
open(got + ".ready", "w").close()
while True:
    data = os.read(fd, 4096)
    if data:
        os.write(out, data)
PY
holder() {
  local name="$1" mode="$2" node="$3" prefix=()
  shift 3
  prefix=("$@")
  "${prefix[@]}" python3 "$E2E_DIR/holder.py" "$name" "$mode" "$node" \
    "$E2E_DIR/$name.got" </dev/null >/dev/null 2>"$E2E_DIR/$name.err" &
  HOLDER="$!"
  e2e_at_exit "kill -TERM $HOLDER"
  wait_file "$E2E_DIR/$name.got.ready" ||
    die "holder $name did not take $node: $(cat "$E2E_DIR/$name.err")"
}

e2e_sims standard; none="$SIM_PTY"
e2e_sims standard; flocked="$SIM_PTY"
e2e_sims standard; excl="$SIM_PTY"
e2e_sims standard; aliased="$SIM_PTY"
e2e_sims standard; locked="$SIM_PTY"
e2e_sims standard; stale="$SIM_PTY"
e2e_sims standard; free="$SIM_PTY"

holder holder-none none "/dev/$none"; pid_none="$HOLDER"
holder holder-flock flock "/dev/$flocked"; pid_flock="$HOLDER"
holder ModemManager excl "/dev/$excl"; pid_mm="$HOLDER"
# A by-id name, in the one place below /dev where anybody may make links.
[[ -d /dev/shm && -w /dev/shm ]] || die "/dev/shm is missing or not writable"
by_id="/dev/shm/smsprobe-e2e-$$-usb-Quectel_EC25-if02-port0"
e2e_at_exit "rm -f '$by_id'"
ln -s "../$aliased" "$by_id"
holder holder-alias none "$by_id"; pid_alias="$HOLDER"

# UUCP lock files, named for the pty's last name as programs name them.
lock_of() { echo "/run/lock/LCK..${1##*/}"; }
[[ -d /run/lock && -w /run/lock ]] || die "/run/lock is missing or not writable"
setsid sleep 1000 </dev/null >/dev/null 2>&1 &
pid_lock="$!"
e2e_at_exit "kill -KILL $pid_lock"
e2e_at_exit "rm -f '$(lock_of "$locked")' '$(lock_of "$stale")'"
printf '%10d\n' "$pid_lock" >"$(lock_of "$locked")"
sleep 0 & dead="$!"
wait "$dead" || true
printf '%10d\n' "$dead" >"$(lock_of "$stale")"

held=("$none" "$flocked" "$excl" "$aliased" "$locked")
list="$(IFS=,; echo "${held[*]},$stale,$free")"
{
  table_head
  for _ in "${held[@]}"; do printf 'filure'; done
  for port in "${held[@]}"; do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX$port"
  done
  for port in "$stale" "$free"; do
    printf '%s\n' "$RULE_DASH"
    persona_row standard "$DEVICE_PREFIX$port"
  done
  table_foot
} >"$E2E_DIR/want.out"
mm_remedy='smsprobe: ModemManager takes modem ports: sudo systemctl stop ModemManager, or keep it off this modem for good with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}="1"'
{
  printf 'smsprobe: /dev/%s: in use by holder-none (pid %s)\n' "$none" "$pid_none"
  printf 'smsprobe: /dev/%s: in use by holder-flock (pid %s)\n' "$flocked" "$pid_flock"
  printf 'smsprobe: /dev/%s: in use by ModemManager (pid %s)\n' "$excl" "$pid_mm"
  printf 'smsprobe: /dev/%s: in use by holder-alias (pid %s)\n' "$aliased" "$pid_alias"
  printf 'smsprobe: /dev/%s: locked by %s for pid %s (sleep)\n' "$locked" \
    "$(lock_of "$locked")" "$pid_lock"
  printf '%s\n' "$mm_remedy"
  printf 'smsprobe: a lock file is stale when its program does not use the port: sudo fuser -v /dev/%s lists the programs that do; only where pid %s is not among them, remove the lock: sudo rm %s\n' \
    "$locked" "$pid_lock" "$(lock_of "$locked")"
} >"$E2E_DIR/want.err"

scan_alone "$SMSPROBE_BIN" "$list" "$E2E_DIR/out" "$E2E_DIR/err"
check "held ports: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/err" test "$SCAN_RC" = "$STATUS_DONE"
check_same "held ports: each 不可用, the stale lock's and the free port's rows as ever" \
  "$E2E_DIR/want.out" "$E2E_DIR/out"
check_same "held ports: standard error names each holder" \
  "$E2E_DIR/want.err" "$E2E_DIR/err"
for name in holder-none holder-flock ModemManager holder-alias; do
  check "held ports: $name received none of the modem's bytes" \
    "$E2E_DIR/$name.got" test ! -s "$E2E_DIR/$name.got"
done

# --- As root: a holder the tool cannot see, and a second node -------------
if ((as_root)); then
  # The tool as nobody: root's descriptors are out of its sight, and the
  # holder's TIOCEXCL refuses it.
  mkdir -m 755 "$E2E_DIR/nobody"
  cp "$SMSPROBE_BIN" "$E2E_DIR/nobody/smsprobe"
  chmod 755 "$E2E_DIR" "$E2E_DIR/nobody/smsprobe"
  chmod 666 "/dev/$excl"
  scan_alone "$E2E_DIR/nobody/smsprobe" "$excl" "$E2E_DIR/user.out" \
    "$E2E_DIR/user.err" \
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
  {
    table_head
    printf 'filure%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX$excl"
    table_foot
  } >"$E2E_DIR/want.user.out"
  check "out of sight: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/user.err" test "$SCAN_RC" = "$STATUS_DONE"
  check_same "out of sight: the row is 不可用" "$E2E_DIR/want.user.out" "$E2E_DIR/user.out"
  # Other programs of the machine known to take modem ports may be named
  # too: the holder must be among them.
  check "out of sight: the running ModemManager is named, the holder among them" \
    "$E2E_DIR/user.err" grep -qE "^smsprobe: /dev/$excl: in use by another program; running here and known to take modem ports: (.*, )?ModemManager \\(pid $pid_mm\\)(,|\$)" "$E2E_DIR/user.err"
  check "out of sight: with what to do about it" \
    "$E2E_DIR/user.err" grep -qxF "$mm_remedy" "$E2E_DIR/user.err"
  check "out of sight: ModemManager received none of the modem's bytes" \
    "$E2E_DIR/ModemManager.got" test ! -s "$E2E_DIR/ModemManager.got"

  # Two ports that programs of no known name hold with TIOCEXCL: each "in
  # use by another program", and the hint that root would name the holder,
  # once. (Programs known to take modem ports that run on the machine, other
  # tests' among them, may be named on the ports' lines and get their
  # remedies: those parts are left out of the comparison.)
  e2e_sims standard; excl1="$SIM_PTY"
  e2e_sims standard; excl2="$SIM_PTY"
  holder holder-excl1 excl "/dev/$excl1"
  holder holder-excl2 excl "/dev/$excl2"
  chmod 666 "/dev/$excl1" "/dev/$excl2"
  scan_alone "$E2E_DIR/nobody/smsprobe" "$excl1,$excl2" "$E2E_DIR/excl.out" \
    "$E2E_DIR/excl.err" \
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
  {
    printf 'smsprobe: /dev/%s: in use by another program\n' "$excl1" "$excl2"
    printf '%s\n' 'smsprobe: the program that holds a port "in use by another program" belongs to another user, out of this user'"'"'s sight: run as root to see it (sudo smsprobe, or sudo fuser -v on the port'"'"'s device)'
  } >"$E2E_DIR/want.excl.err"
  sed -e 's/; running here and known to take modem ports: .*$//' "$E2E_DIR/excl.err" |
    grep -vE '^smsprobe: (ModemManager takes|gpsd takes|[^:]* \(pid [0-9]+\) is a serial console login)' \
      >"$E2E_DIR/excl.err.own" || true
  check_same "out of sight, TIOCEXCL: each port in use, the hint to run as root once" \
    "$E2E_DIR/want.excl.err" "$E2E_DIR/excl.err.own"

  # A second node of the pty: the slave bound over a file in a mount
  # namespace of the holder's own.
  e2e_sims standard; bound="$SIM_PTY"
  touch "$E2E_DIR/node"
  holder holder-bound none "$E2E_DIR/node" unshare -m --propagation private \
    sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "/dev/$bound" "$E2E_DIR/node"
  scan_alone "$SMSPROBE_BIN" "$bound" "$E2E_DIR/bound.out" "$E2E_DIR/bound.err"
  printf 'smsprobe: /dev/%s: in use by holder-bound (pid %s)\n' "$bound" "$HOLDER" \
    >"$E2E_DIR/want.bound.err"
  check "second node: the row is 不可用" "$E2E_DIR/bound.out" \
    grep -qF "$(unavailable_row "$DEVICE_PREFIX$bound")" "$E2E_DIR/bound.out"
  check_same "second node: its holder is named" "$E2E_DIR/want.bound.err" "$E2E_DIR/bound.err"
  check "second node: the holder received none of the modem's bytes" \
    "$E2E_DIR/holder-bound.got" test ! -s "$E2E_DIR/holder-bound.got"
else
  echo "note: the holder out of an ordinary user's sight and the second node" \
    "need root; e2e.linux_holders has them"
fi

# --- Debian's picocom and minicom --------------------------------------------
e2e_sims standard; by_picocom="$SIM_PTY"
e2e_sims standard; by_minicom="$SIM_PTY"
e2e_sims standard; at_prompt="$SIM_PTY"
export HOME="$E2E_DIR"  # minicom's and picocom's files of their own
# Each in a window of its own, which stays (with what the program said) if
# it ends; run by bash, not by the user's login shell (nobody has none).
tmux_start -n picocom bash -c \
  "picocom -q -g '$E2E_DIR/picocom.log' /dev/$by_picocom; exec sleep 1000"
tm new-window -d -n minicom bash -c \
  "minicom -o -C '$E2E_DIR/minicom.log' -D /dev/$by_minicom; exec sleep 1000"
# pane_holding WINDOW PROGRAM PTY: the pid of the window's PROGRAM once it
# has the port open.
pane_holding() {
  local shell pid i
  shell="$(tm display -p -t "$1" '#{pane_pid}')"
  for ((i = 0; i < 100; i++)); do
    pid="$(pgrep -P "$shell" -x "$2" || true)"
    [[ -n "$pid" ]] && ls -l "/proc/$pid/fd" 2>/dev/null | grep -q " /dev/$3\$" && {
      echo "$pid"
      return 0
    }
    sleep 0.1
  done
  screen "$E2E_DIR/$1.screen" "$1"
  cat "$E2E_DIR/$1.screen" >&2
  return 1
}
pid_picocom="$(pane_holding picocom picocom "$by_picocom")" ||
  die "picocom did not open /dev/$by_picocom"
pid_minicom="$(pane_holding minicom minicom "$by_minicom")" ||
  die "minicom did not open /dev/$by_minicom"
scan_alone "$SMSPROBE_BIN" "$by_picocom,$by_minicom" "$E2E_DIR/real.out" \
  "$E2E_DIR/real.err"
{
  table_head
  printf 'filurefilure'
  for port in "$by_picocom" "$by_minicom"; do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX$port"
  done
  table_foot
} >"$E2E_DIR/want.real.out"
{
  printf 'smsprobe: /dev/%s: in use by picocom (pid %s)\n' "$by_picocom" "$pid_picocom"
  printf 'smsprobe: /dev/%s: in use by minicom (pid %s)\n' "$by_minicom" "$pid_minicom"
} >"$E2E_DIR/want.real.err"
check "picocom, minicom: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/real.err" test "$SCAN_RC" = "$STATUS_DONE"
check_same "picocom, minicom: both ports 不可用" "$E2E_DIR/want.real.out" "$E2E_DIR/real.out"
check_same "picocom, minicom: each named" "$E2E_DIR/want.real.err" "$E2E_DIR/real.err"
for log in picocom minicom; do
  check "$log received none of the modem's bytes" "$E2E_DIR/$log.log" \
    test ! -s "$E2E_DIR/$log.log"
done

# While the tool waits at its prompt, picocom cannot take the port.
cat >"$E2E_DIR/pane.sh" <<'PANE'
"$1"
echo "$?" >"$2/exit"
exec sleep 1000
PANE
run="$E2E_DIR/run"
mkdir "$run"
tm new-window -d -n tool -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$at_prompt" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run"
shot="$E2E_DIR/shot"
if gate "at the prompt: the table is out" "$shot" wait_screen "$PROMPT" 1 "$shot" tool; then
  rc=0
  timeout 10 picocom -q -x 1000 "/dev/$at_prompt" </dev/null \
    >"$E2E_DIR/late.out" 2>&1 || rc=$?
  check "at the prompt: picocom cannot take the port (status $rc)" \
    "$E2E_DIR/late.out" test "$rc" -ne 0 -a "$rc" -ne 124
  check "at the prompt: picocom says it cannot have /dev/$at_prompt" \
    "$E2E_DIR/late.out" grep -qE "FATAL: cannot (lock|open) /dev/$at_prompt" "$E2E_DIR/late.out"
  tm send-keys -t tool q
  check "at the prompt: q ends the program" "" wait_file "$run/exit"
fi

e2e_done
