# The Linux binary on ports that fail: a device that vanishes in the middle
# of the dialogue, one that streams without pause, names that are no serial
# device or no device at all, a node whose open fails (as root), and a port
# another program holds. Each table is checked byte for byte, and standard
# error line by line: a device that went away during its probe is told so,
# apart from one that is not there at its open, and every refused open has
# its line. The system calls of the runs without a terminal are traced, to
# show how each read on a failing port ended, and that a device that is no
# terminal (/dev/null, /dev/zero) is never opened.
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/trace.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid strace tmux iconv

# bounded SECONDS OUT CMD...: runs CMD in a session of its own, without a
# terminal, stdout to OUT; after SECONDS the whole session is killed. Leaves
# the exit status in RC (137 after a kill).
bounded() {
  local seconds="$1" out="$2" pid i
  shift 2
  setsid "$@" </dev/null >"$out" 2>"$out.err" &
  pid="$!"
  e2e_at_exit "kill -KILL -- -$pid"
  for ((i = 0; i < seconds * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL -- "-$pid" 2>/dev/null
  RC=0
  wait "$pid" || RC=$?
}

# plain TAG LIST: one table for the ports of LIST (raw GBK, asked for by a GB
# locale), its output in $E2E_DIR/TAG.out. traced TAG LIST: the same, with
# its system calls on the ports in $E2E_DIR/TAG.trace; the leak check of a
# sanitized build cannot run under ptrace, and is left to the plain run.
plain() {
  bounded 60 "$E2E_DIR/$1.out" env -i PATH="$PATH" LC_ALL=zh_CN.GBK \
    SMSPROBE_PORTS="$2" "$SMSPROBE_BIN"
}
traced() {
  bounded 60 "$E2E_DIR/$1.out" env -i PATH="$PATH" LC_ALL=zh_CN.GBK \
    SMSPROBE_PORTS="$2" ASAN_OPTIONS=detect_leaks=0 \
    strace -qq -o "$E2E_DIR/$1.trace" \
    -e trace=openat,poll,read,write,close "$SMSPROBE_BIN"
}
# run_checked HOW TAG LIST WHAT: a run of HOW (plain or traced), its exit
# status and its table against $E2E_DIR/want.TAG.
run_checked() {
  "$1" "$2" "$3"
  check "$4 ($1): the run ends, exit status $STATUS_DONE (was $RC)" \
    "$E2E_DIR/$2.out.err" test "$RC" = "$STATUS_DONE"
  check_same "$4 ($1): the whole table, every message in its turn" \
    "$E2E_DIR/want.$2" "$E2E_DIR/$2.out"
}

# More checks on a trace segment (a file of opens_of; lib/trace.bash has the
# others) ----------------------------------------------------------------------

# Each read after a command is one wait that returns at once and one read
# that finds the end: a device without data, not a line to wait on.
reads_end_at_once() {
  local writes polls reads ends
  writes="$(grep -c '^write(' "$1")"
  polls="$(grep -c '^poll(' "$1")"
  reads="$(grep -c '^read(' "$1")"
  ends="$(grep -cE '^read\(.* = 0$' "$1")"
  ((writes > 0 && polls == writes && reads == writes && ends == reads)) &&
    ! grep -q Timeout "$1"
}

# read_ends SEG: one line per read after a command: the bytes it took, the
# last wait's time-out in ms, and 1 if that wait ran out (0 if data came).
read_ends() {
  awk '
    function done() {
      if (open) print bytes, lastWait, lastTimedOut
      open = 0
    }
    /^write\(/ { done(); open = 1; bytes = 0; lastTimedOut = 0; next }
    /^poll\(/ && open {
      match($0, /\], 1, [0-9]+\)/)
      lastWait = substr($0, RSTART + 5, RLENGTH - 6) + 0
      lastTimedOut = index($0, "(Timeout)") > 0
      next
    }
    /^read\(/ && open { n = $NF + 0; if (n > 0) bytes += n; next }
    /^close\(/ || /^--$/ { done() }
    END { done() }' "$1"
}
# Each read took some bytes, fewer than the REPLY_BYTES asked for, and ended
# at its total allowance: the last wait ran out while shorter than the
# READ_GAP_MS between bytes, so the total, not a pause, ended it.
reads_run_to_their_allowance() {
  read_ends "$1" | awk -v asked="$REPLY_BYTES" -v gap="$READ_GAP_MS" '
    { n++; if (!($1 > 0 && $1 < asked && $3 == 1 && $2 < gap)) bad = 1 }
    END { exit !(n > 0 && !bad) }'
}
# Each read ended as soon as the REPLY_BYTES asked for had come.
reads_fill_up() {
  read_ends "$1" | awk -v asked="$REPLY_BYTES" '
    { n++; if (!($1 == asked && $3 == 0)) bad = 1 }
    END { exit !(n > 0 && !bad) }'
}


# --- Devices that fail during the dialogue, and names that are no device -----
# A modem that answers AT and then vanishes; a silent one that vanishes as the
# AT reaches it; a stream of noise; three names that reach no device; and a
# modem that answers, after them all. Once without and once with the trace.
# fault_ports TAG: starts the modems (a vanishing one serves one run only),
# sets list and the ptys, and writes the table they get to want.TAG.
fault_ports() {
  e2e_sims "--hang-up-after 1 standard"
  answers_then_gone="$SIM_PTY"
  e2e_sims "--hang-up-after 1 silent"
  gone_at_once="$SIM_PTY"
  e2e_sims babble
  babbler="$SIM_PTY"
  e2e_sims trickle
  trickler="$SIM_PTY"
  e2e_sims standard
  standard="$SIM_PTY"
  names=(ttyNoSuch9 pts ../dev/null)  # missing, a directory, outside
  # As root: a node of a pty's slave outside devpts, whose open fails (EIO).
  ((as_root)) && names+=("$eio_node")
  list="$answers_then_gone,$gone_at_once,$babbler,$trickler,$(IFS=,; echo "${names[*]}"),$standard"
  {
    table_head
    for _ in "${names[@]}"; do printf 'filure'; done
    printf '%s\n' "$RULE_DASH"
    # The AT reply is read; the card query finds the line gone.
    printf 'WriteComm failed with error 31.\n'
    row "$DEVICE_PREFIX$answers_then_gone" 9600 OK "$GBK_CARD_NOT_READ" "$GBK_NO_SIGNAL"
    printf '%s\n' "$RULE_DASH"
    # No reply; the second rate's open finds no device any more.
    printf 'filureWriteComm failed with error 6.\n'
    unavailable_row "$DEVICE_PREFIX$gone_at_once"
    printf '%s\n' "$RULE_DASH"
    persona_row silent "$DEVICE_PREFIX$babbler"  # never an OK: as a silent port
    printf '%s\n' "$RULE_DASH"
    persona_row silent "$DEVICE_PREFIX$trickler"
    for name in "${names[@]}"; do
      printf '%s\n' "$RULE_DASH"
      unavailable_turn "$DEVICE_PREFIX$name"
    done
    printf '%s\n' "$RULE_DASH"
    persona_row standard "$DEVICE_PREFIX$standard"
    table_foot
  } >"$E2E_DIR/want.$1"
}
as_root=0
if [[ "$(id -u)" -eq 0 ]]; then
  as_root=1
  eio_node="sp-eio-$$"
  e2e_at_exit "rm -f '/dev/$eio_node'"
  # A minor no pty of this machine has; the node is outside devpts anyway.
  mknod "/dev/$eio_node" c 136 1048000 || die "mknod /dev/$eio_node failed"
else
  echo "note: the node whose open fails with EIO needs root (mknod); e2e.linux_faults has it"
fi
fault_ports faults.plain
run_checked plain faults.plain "$list" "failing ports"
# Standard error: the refused opens first (the opening pass's, then the
# second rate's open of the port that vanished), then the ports lost in
# their dialogue, in their turns.
{
  printf 'smsprobe: /dev/ttyNoSuch9: no such device\n'
  printf 'smsprobe: /dev/pts: not a terminal, so no serial port; not opened\n'
  printf 'smsprobe: ../dev/null: not a name below /dev\n'
  ((as_root)) && printf 'smsprobe: /dev/%s: cannot be opened: Input/output error\n' "$eio_node"
  printf 'smsprobe: /dev/%s: no such device\n' "$gone_at_once"
  for pty in "$answers_then_gone" "$gone_at_once"; do
    printf 'smsprobe: /dev/%s: went away during its probe (Input/output error): unplugged, or it reset itself; its row shows what it answered before\n' "$pty"
  done
} >"$E2E_DIR/want.faults.err"
check_same "failing ports: standard error tells each, line by line" \
  "$E2E_DIR/want.faults.err" "$E2E_DIR/faults.plain.out.err"
fault_ports faults
run_checked traced faults "$list" "failing ports"
trace="$E2E_DIR/faults.trace"
# seg PTY: the file of that pty's opens.
seg() { echo "$E2E_DIR/seg.${1//\//_}"; }
for pty in "$answers_then_gone" "$gone_at_once" "$babbler" "$trickler" \
  "$standard"; do
  opens_of "$trace" "$pty" >"$(seg "$pty")"
done
seg="$(seg "$answers_then_gone")"
check "vanished after the AT reply: the card query's write fails with EIO" \
  "$seg" write_refused "$seg"
check "vanished after the AT reply: reads end at the hang-up, not at a time-out" \
  "$seg" ends_at_hang_up "$seg"
seg="$(seg "$gone_at_once")"
check "vanished as the AT came: the read ends at the hang-up" \
  "$seg" ends_at_hang_up "$seg"
check "vanished as the AT came: opened once; the second open finds no device" \
  "$trace" test "$(grep -cE "openat\(.*\"/dev/$gone_at_once\"" "$trace")" = 1
seg="$(seg "$trickler")"
check "a byte every 50 ms: each read runs to its total allowance" \
  "$seg" reads_run_to_their_allowance "$seg"
seg="$(seg "$babbler")"
check "a stream of noise: each read ends once its $REPLY_BYTES bytes have come" \
  "$seg" reads_fill_up "$seg"
for pty in "$answers_then_gone" "$gone_at_once" "$babbler" "$trickler" \
  "$standard"; do
  check "every wait on /dev/$pty is bounded by $READ_ALLOWANCE_MS ms" \
    "$(seg "$pty")" waits_bounded "$(seg "$pty")"
done

# --- /dev/null and /dev/zero: character devices, but no terminals ----------
# Never opened, whatever was asked: their rows are those of ports that cannot
# be opened, and standard error says why. (Before, the tool opened such a
# device, wrote the AT test to it and showed GetCommState's failure.)
{
  table_head
  printf 'filurefilure'
  for name in null zero; do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX$name"
  done
  table_foot
} >"$E2E_DIR/want.null"
cp "$E2E_DIR/want.null" "$E2E_DIR/want.null.plain"
run_checked plain null.plain "null,zero" "/dev/null, /dev/zero"
printf 'smsprobe: /dev/%s: not a terminal, so no serial port; not opened\n' null zero \
  >"$E2E_DIR/want.null.err"
check_same "/dev/null, /dev/zero: standard error says they are no terminals" \
  "$E2E_DIR/want.null.err" "$E2E_DIR/null.plain.out.err"
run_checked traced null "null,zero" "/dev/null, /dev/zero"
check "/dev/null, /dev/zero: the trace shows the run (the program's own libraries opened)" \
  "$E2E_DIR/null.trace" grep -q '^openat(' "$E2E_DIR/null.trace"
check "/dev/null, /dev/zero: never opened, not even once" "$E2E_DIR/null.trace" \
  test -z "$(grep -E '^openat\(.*"/dev/(null|zero)"' "$E2E_DIR/null.trace")"

# --- A port another program holds, released while the prompt waits --------
# The holder is a second smsprobe waiting at its prompt. The tool's first
# table finds the port taken; the holder is killed; Enter scans again and the
# modem answers.
e2e_sims standard
held="$SIM_PTY"
# The pane runs the program with its pid recorded (the program's own, so
# that a signal sent to it reaches the tool, not the pane's shell), then
# records its exit status.
cat >"$E2E_DIR/pane.sh" <<'PANE'
sh -c 'echo "$$" >"$2/pid"; exec "$1"' pane "$1" "$2"
echo "$?" >"$2/exit"
exec sleep 1000
PANE

holder="$E2E_DIR/holder"; prober="$E2E_DIR/prober"
mkdir "$holder" "$prober"
tmux_start -n holder -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$held" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$holder"
if gate "the holder waits at its prompt, holding the port" "$E2E_DIR/shot.h" \
  wait_screen "$PROMPT" 1 "$E2E_DIR/shot.h" holder; then
  tm new-window -d -n prober -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$held" \
    bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$prober"
  shot="$E2E_DIR/shot.p"
  if gate "held port: the first table ends in the prompt" "$shot" \
    wait_screen "$PROMPT" 1 "$shot" prober; then
    {
      table_head
      printf 'filure%s\n' "$RULE_DASH"
      unavailable_turn "$DEVICE_PREFIX$held"
      screen_foot
    } | screen_text >"$E2E_DIR/want.held"
    nth_table 1 "$shot" >"$E2E_DIR/table.held"
    check_same "held port: filure, the row 不可用" \
      "$E2E_DIR/want.held" "$E2E_DIR/table.held"

    holder_pid="$(cat "$holder/pid")"
    kill "$holder_pid"
    check "the holder ends on SIGTERM" "" wait_gone "$holder_pid"
    if gate "the holder's pane records its status" "" wait_file "$holder/exit"; then
      check "the holder died of that SIGTERM (status 143)" "$holder/exit" \
        grep -qx 143 "$holder/exit"
    fi
    tm send-keys -t prober Enter
    if gate "released: Enter gives a second table" "$shot" \
      wait_screen "$PROMPT" 2 "$shot" prober; then
      {
        table_head
        printf '%s\n' "$RULE_DASH"
        persona_row standard "$DEVICE_PREFIX$held"
        screen_foot
      } | screen_text >"$E2E_DIR/want.released"
      nth_table 2 "$shot" >"$E2E_DIR/table.released"
      check_same "released: the port opens and the modem's row is back" \
        "$E2E_DIR/want.released" "$E2E_DIR/table.released"
    fi
    tm send-keys -t prober q
    if gate "q ends the program" "$shot" wait_file "$prober/exit"; then
      check "q: exit status $STATUS_DONE" "$prober/exit" \
        grep -qx "$STATUS_DONE" "$prober/exit"
    fi
  fi
fi

e2e_done
