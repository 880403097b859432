# The Linux binary says why a port is missing from the table or shows 不可用,
# on standard error, after the table: a name of SMSPROBE_PORTS that cannot
# be listed (once per run), a name that is no device (at every scan), a
# port held by another program (with that program), two pseudo-terminals
# closed to this user (their advice once), an SMSPROBE_PORTS that names no
# port. A link out of /dev to a modem's pty is listed as that pty.
# The table's bytes
# are those of every other run. Names are written as users write them: with
# blanks around them, with /dev/ in front, as long links to the device.
# Without a terminal the lines come at the end; on a terminal (tmux) after
# each table's prompt, once per scan.
# Root opens a port whatever its mode, so the port closed to the user is
# one only when this runs as an ordinary user (asuser.linux_reasons).
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid tmux iconv flock stat id strace

e2e_sims standard
spaced="$SIM_PTY"
e2e_sims standard
prefixed="$SIM_PTY"
e2e_sims standard
held="$SIM_PTY"
e2e_sims standard
closed="$SIM_PTY"
e2e_sims standard
closed2="$SIM_PTY"
e2e_sims standard
linked="$SIM_PTY"
e2e_sims standard
virt="$SIM_PTY"
long=serial/by-id/usb-smsprobe-e2e-no-such-modem-if00-port0
# Long names that are links, as udev's serial/by-id ones, in the one place
# below /dev where anybody may make them: one to a modem's pty, one that
# leads out of /dev.
[[ -d /dev/shm && -w /dev/shm ]] || die "/dev/shm is missing or not writable"
by_id="smsprobe-e2e-$$-usb-Quectel_EC25-if02-port0"
out_of_dev="smsprobe-e2e-$$-usb-leaves-dev-if00"
e2e_at_exit "rm -f '/dev/shm/$by_id' '/dev/shm/$out_of_dev'"
ln -s "../$linked" "/dev/shm/$by_id"
ln -s "$E2E_DIR" "/dev/shm/$out_of_dev"
# A link out of /dev to a modem's pty, as socat's pty,link=/tmp/ttyV0
# makes one: listed, opened and probed as the pty it leads to.
ln -s "/dev/$virt" "$E2E_DIR/ttyV0"
# A name mistyped: no such device below /dev, told at every scan.
typo="ttyUSB9$$"
[[ ! -e "/dev/$typo" ]] || die "/dev/$typo exists here"
list=" $spaced ,/dev/$prefixed,$long,/dev/shm/$by_id,$E2E_DIR/ttyV0,shm/$out_of_dev,$held,	$closed,$closed2,$typo"

# The holder: flock(1) keeps the lock itself (-o: its command does not) and
# waits for its command; in a session of its own, so that both end together.
setsid flock -o "/dev/$held" sleep 1000 </dev/null >/dev/null 2>&1 &
holder="$!"
e2e_at_exit "kill -KILL -- -$holder"
for ((i = 0; i < 100; i++)); do
  grep -q " $holder " /proc/locks && break
  sleep 0.1
done
grep -q " $holder " /proc/locks || die "flock did not take /dev/$held"

if [[ "$(id -u)" -ne 0 ]]; then
  chmod 000 "/dev/$closed" "/dev/$closed2"
  closed_to_user=1
else
  echo "note: as root every port opens whatever its mode; the port closed to" \
    "the user is checked by asuser.linux_reasons"
  closed_to_user=0
fi

# want_table: the table, from the title to the closing rule.
want_table() {
  table_head
  printf 'filure'  # the held port, at the first rate
  ((closed_to_user)) && printf 'filurefilure'
  printf 'filure'  # the mistyped name
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX$spaced"
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX$prefixed"
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX$linked"
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX$virt"
  printf '%s\n' "$RULE_DASH"
  unavailable_turn "$DEVICE_PREFIX$held"
  for port in "$closed" "$closed2"; do
    printf '%s\n' "$RULE_DASH"
    if ((closed_to_user)); then
      unavailable_turn "$DEVICE_PREFIX$port"
    else
      persona_row standard "$DEVICE_PREFIX$port"
    fi
  done
  printf '%s\n' "$RULE_DASH"
  unavailable_turn "$DEVICE_PREFIX$typo"
}
# want_told [once]: the lines told after a scan; "once" adds the line of the
# name that cannot be listed, told in the first scan only.
want_told() {
  if [[ "${1:-}" == once ]]; then
    printf "smsprobe: SMSPROBE_PORTS: '%s' not listed: %s\n" "$long" \
      'longer than the 15 characters a port name can have, and there is no such device' \
      "shm/$out_of_dev" 'a link that leads out of /dev'
  fi
  printf 'smsprobe: /dev/%s: no such device\n' "$typo"
  if ((closed_to_user)); then
    # Pseudo-terminals: their owner, group and mode, and no udev rule (udev
    # makes none); the advice once for both.
    for port in "$closed" "$closed2"; do
      printf 'smsprobe: /dev/%s: permission denied (owner %s, group %s, mode 0000)\n' \
        "$port" "$(id -un)" "$(stat -c %G "/dev/$port")"
    done
    printf 'smsprobe: %s\n' \
      'a pseudo-terminal opens to its owner and to root only, and udev makes none: run smsprobe as the owner named above, or as root (sudo smsprobe)'
  fi
  printf 'smsprobe: /dev/%s: in use by flock (pid %s)\n' "$held" "$holder"
}

# --- Without a terminal: the table on stdout, the reasons at the end -------
{ want_table; table_foot; } >"$E2E_DIR/want.out"
want_told once >"$E2E_DIR/want.err"
scan_alone "$SMSPROBE_BIN" "$list" "$E2E_DIR/out" "$E2E_DIR/err"
check "no terminal: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/err" test "$SCAN_RC" = "$STATUS_DONE"
check_same "no terminal: the table, its bytes as ever" \
  "$E2E_DIR/want.out" "$E2E_DIR/out"
check_same "no terminal: standard error says why, each port once" \
  "$E2E_DIR/want.err" "$E2E_DIR/err"

# Both streams into one file, as a terminal gets them: the table first.
rc=0
env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$list" \
  setsid -w "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/both" 2>&1 || rc=$?
cat "$E2E_DIR/want.out" "$E2E_DIR/want.err" >"$E2E_DIR/want.both"
check_same "no terminal, one stream: the reasons after the whole table" \
  "$E2E_DIR/want.both" "$E2E_DIR/both"
# The same through the converter of a UTF-8 locale, which holds text of its
# own until it is flushed.
rc=0
env -i PATH="$PATH" LC_ALL=C.UTF-8 SMSPROBE_PORTS="$list" \
  setsid -w "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/both.utf8" 2>&1 || rc=$?
{ to_utf8 <"$E2E_DIR/want.out"; cat "$E2E_DIR/want.err"; } >"$E2E_DIR/want.both.utf8"
check_same "no terminal, one stream, UTF-8: the reasons after the whole table" \
  "$E2E_DIR/want.both.utf8" "$E2E_DIR/both.utf8"

# --- On a terminal: after each prompt, once per scan -------------------------
cat >"$E2E_DIR/pane.sh" <<'PANE'
"$1"
echo "$?" >"$2/exit"
exec sleep 1000
PANE
run="$E2E_DIR/run"
mkdir "$run"
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run"

# told_after N FILE: the lines that are not empty between the Nth prompt and
# the next title (or the end of the screen).
told_after() {
  awk -v n="$1" -v t="$TITLE" -v p="$PROMPT" '
    index($0, p) { k++; next } index($0, t) && k == n { exit }
    k == n && NF { print }' "$2"
}
{ want_table; screen_foot; } | screen_text >"$E2E_DIR/want.screen"
shot="$E2E_DIR/shot"
if gate "terminal: the first table ends in the prompt" "$shot" \
  wait_screen "$PROMPT" 1 "$shot"; then
  # The reasons follow the prompt: wait for the last of them.
  wait_screen "in use by flock" 1 "$shot" || true
  nth_table 1 "$shot" >"$E2E_DIR/table1"
  check_same "terminal: the first table as ever" \
    "$E2E_DIR/want.screen" "$E2E_DIR/table1"
  told_after 1 "$shot" >"$E2E_DIR/told1"
  check_same "terminal: after the first prompt, why (the long name included)" \
    "$E2E_DIR/want.err" "$E2E_DIR/told1"

  tm send-keys Enter
  if gate "terminal: Enter gives a second table" "$shot" \
    wait_screen "$PROMPT" 2 "$shot"; then
    wait_screen "in use by flock" 2 "$shot" || true
    nth_table 2 "$shot" >"$E2E_DIR/table2"
    check_same "terminal: the second table as the first" \
      "$E2E_DIR/want.screen" "$E2E_DIR/table2"
    want_told >"$E2E_DIR/want.told2"
    told_after 2 "$shot" >"$E2E_DIR/told2"
    check_same "terminal: after the second prompt, the same ports (the long name was told)" \
      "$E2E_DIR/want.told2" "$E2E_DIR/told2"
  fi

  # Nothing wrong any more but the names: only the mistyped one is told
  # again.
  kill -- "-$holder"
  wait "$holder" 2>/dev/null || true
  ((closed_to_user)) && chmod 600 "/dev/$closed" "/dev/$closed2"
  tm send-keys Enter
  if gate "terminal: Enter gives a third table" "$shot" \
    wait_screen "$PROMPT" 3 "$shot"; then
    {
      table_head
      printf 'filure'
      for port in "$spaced" "$prefixed" "$linked" "$virt" "$held" "$closed" "$closed2"; do
        printf '%s\n' "$RULE_DASH"
        persona_row standard "$DEVICE_PREFIX$port"
      done
      printf '%s\n' "$RULE_DASH"
      unavailable_turn "$DEVICE_PREFIX$typo"
      screen_foot
    } | screen_text >"$E2E_DIR/want.screen3"
    nth_table 3 "$shot" >"$E2E_DIR/table3"
    check_same "terminal: holder gone, mode given back: every row is back" \
      "$E2E_DIR/want.screen3" "$E2E_DIR/table3"
    tm send-keys q
    if gate "terminal: q ends the program" "$shot" wait_file "$run/exit"; then
      check "terminal: q: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
      screen "$shot"
      told_after 3 "$shot" >"$E2E_DIR/told3"
      printf 'smsprobe: /dev/%s: no such device\n' "$typo" >"$E2E_DIR/want.told3"
      check_same "terminal: after the third prompt the mistyped name alone, nothing at the exit" \
        "$E2E_DIR/want.told3" "$E2E_DIR/told3"
    fi
  fi
fi

# --- An SMSPROBE_PORTS that names no port: an empty table, and why ---------
{ table_head; table_foot; } >"$E2E_DIR/none.want.out"
printf '%s\n' 'smsprobe: SMSPROBE_PORTS is set but names no port; unset it to probe every port' \
  >"$E2E_DIR/none.want.err"
for value in '' ' , ,'; do
  scan_alone "$SMSPROBE_BIN" "$value" "$E2E_DIR/none.out" "$E2E_DIR/none.err"
  check "SMSPROBE_PORTS='$value': exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/none.err" test "$SCAN_RC" = "$STATUS_DONE"
  check_same "SMSPROBE_PORTS='$value': the table without ports" \
    "$E2E_DIR/none.want.out" "$E2E_DIR/none.out"
  check_same "SMSPROBE_PORTS='$value': standard error says it names no port" \
    "$E2E_DIR/none.want.err" "$E2E_DIR/none.err"
done

# --- Names that are no serial port: never opened, each its row and why -----
# The system's own terminals, by name and by links to them (below /dev, by
# its own name; out of /dev, listed as the terminal), a virtual console
# (a node made for the test, as root: no container has one of its own), a
# path out of /dev, names with an escape sequence and with UTF-8 bytes, a
# name longer than any line. Traced: the pty multiplexer, the console, the
# links and the virtual console are never opened, nor is /dev/tty as a port
# (the tool's console opens it, without O_NONBLOCK). The table shows the
# names by the cells' rule, printable ASCII, as standard error does; the
# long name is told once, cut, with its length.
sys_link="shm/smp$$"
ln -s ../console "/dev/$sys_link"
e2e_at_exit "rm -f '/dev/$sys_link'"
ln -s /dev/ptmx "$E2E_DIR/ttyV1"
vc="shm/smv$$"
vc_names=()
if mknod "/dev/$vc" c 4 1 2>/dev/null; then
  e2e_at_exit "rm -f '/dev/$vc'"
  vc_names=("$vc")
else
  echo "note: no virtual console's node can be made here (mknod, as root);" \
    "the run as root has it"
fi
long_name="$(printf 'x%.0s' {1..70000})"
escape=$'a\e[2Jb'
system_names=(ptmx pts/ptmx console tty "$sys_link" "${vc_names[@]}")
sys_list="$(IFS=,; echo "${system_names[*]}"),$E2E_DIR/ttyV1,/tmp,$escape,ü,$long_name"
multiplexer='the pseudo-terminal multiplexer, which makes a new pseudo-terminal at each open, no serial port; not opened'
declare -A system_words=(
  [ptmx]="$multiplexer" [pts/ptmx]="$multiplexer"
  [console]='the system console, no serial port; not opened'
  [tty]='the controlling terminal, no serial port; not opened'
  ["$sys_link"]='the system console, no serial port; not opened'
  ["$vc"]='a virtual console, no serial port; not opened'
)
shown=("${system_names[@]}" ptmx /tmp 'a?[2Jb' '??')
{
  table_head
  for name in "${shown[@]}"; do printf 'filure'; done
  for name in "${shown[@]}"; do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX$name"
  done
  table_foot
} >"$E2E_DIR/system.want.out"
{
  printf "smsprobe: SMSPROBE_PORTS: '%s...' (70000 characters) not listed: %s\n" \
    "$(printf 'x%.0s' {1..128})" \
    'longer than the 15 characters a port name can have, and there is no such device'
  for name in "${system_names[@]}"; do
    printf 'smsprobe: /dev/%s: %s\n' "$name" "${system_words[$name]}"
  done
  printf 'smsprobe: /tmp: not a name below /dev\n'
  printf 'smsprobe: /dev/%s: no such device\n' 'a?[2Jb' '??'
} >"$E2E_DIR/system.want.err"
scan_alone "$SMSPROBE_BIN" "$sys_list" "$E2E_DIR/system.out" "$E2E_DIR/system.err" \
  env ASAN_OPTIONS=detect_leaks=0 \
  strace -f -qq -o "$E2E_DIR/system.trace" -e trace=openat,open
check "no serial port: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/system.err" test "$SCAN_RC" = "$STATUS_DONE"
check_same "no serial port: each its row, 不可用, its name printable" \
  "$E2E_DIR/system.want.out" "$E2E_DIR/system.out"
check_same "no serial port: standard error says why, each once" \
  "$E2E_DIR/system.want.err" "$E2E_DIR/system.err"
never="\"/dev/(ptmx|pts/ptmx|console|$sys_link|$vc)\""
check "no serial port: the multiplexer, the console, the links, the virtual console never opened" \
  "$E2E_DIR/system.trace" bash -c '[[ -s "$1" ]] && ! grep -E "$2" "$1"' - \
  "$E2E_DIR/system.trace" "$never"
check "no serial port: /dev/tty never opened as a port" "$E2E_DIR/system.trace" \
  bash -c '! grep -E "\"/dev/tty\", [^)]*O_NONBLOCK" "$1"' - "$E2E_DIR/system.trace"

e2e_done
