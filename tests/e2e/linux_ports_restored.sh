# The Linux binary leaves every port as it found it. Each simulated modem's
# pty is first set up as another program would leave a port, cooked at 38400
# with an interrupt character of its own and with hardware and XON/XOFF flow
# control on; its whole mode (stty -g) must be the same after one scan
# without a terminal, after a rescan and the exit in tmux, after a SIGTERM at
# the prompt, after SIGTERM or SIGHUP mid-scan with no terminal, and after the
# terminal hung up at the prompt. Meanwhile, whenever a command reaches a
# modem, the line has neither kind of flow control (the simulators'
# --line-modes), and each time the tool sets a port's line it raises DTR and
# RTS (traced: a pty has no such lines and refuses the request, so only the
# request shows). The silent modem takes the reopen at the second rate. Last,
# the user's own terminal listed as a port: the
# shell gets its terminal back as it was.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" tmux setsid stty iconv strace

e2e_sims "--line-modes $E2E_DIR/modes.standard standard"
answering="$SIM_PTY"
e2e_sims "--line-modes $E2E_DIR/modes.silent silent"
silent="$SIM_PTY"
ports=("$answering" "$silent")
list="$answering,$silent"

# set_up_as_found: every port cooked at 38400, ^T to interrupt, with flow
# control both ways; the modes as stty -g shows them in $E2E_DIR/found.
set_up_as_found() {
  local pty
  : >"$E2E_DIR/found"
  for pty in "${ports[@]}"; do
    stty -F "/dev/$pty" sane 38400 intr '^T' crtscts ixon ixoff
    stty -F "/dev/$pty" -g >>"$E2E_DIR/found"
  done
}
# check_no_flow WHEN: each modem heard commands, and every time on a line
# without flow control; the simulators' records are emptied for the next run.
check_no_flow() {
  local persona file
  for persona in standard silent; do
    file="$E2E_DIR/modes.$persona"
    check "$1: the $persona modem's line had no flow control while it heard commands" \
      "$file" no_flow_control "$file"
    : >"$file"
  done
}
# modes FILE: the ports' modes now.
modes() {
  local pty
  for pty in "${ports[@]}"; do stty -F "/dev/$pty" -g; done >"$1"
}
# check_modes WHEN: the ports' modes are those found.
check_modes() {
  modes "$E2E_DIR/now"
  check_same "$1: every port's mode is as found (stty -g)" \
    "$E2E_DIR/found" "$E2E_DIR/now"
}

{
  table_head
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX$answering"
  printf '%s\n' "$RULE_DASH"
  persona_row silent "$DEVICE_PREFIX$silent"
} >"$E2E_DIR/want.body"
screen_text <"$E2E_DIR/want.body" >"$E2E_DIR/want.screen"
screen_foot | screen_text >>"$E2E_DIR/want.screen"

# dtr_rts_raised TRACE: in an ioctl trace, each time the tool set a port's
# line (a TCSETS with CLOCAL: the modes found have none), its next request on
# that descriptor after reading the settings back raised DTR and RTS; and
# there was such a time.
dtr_rts_raised() {
  awk '
    /^ioctl\(/ { fd = $0; sub(/^ioctl\(/, "", fd); sub(/,.*/, "", fd) }
    /^ioctl\(/ && (fd in setting) && !/TCGETS/ {
      if (index($0, "TIOCMBIS, [TIOCM_DTR|TIOCM_RTS]")) raised++
      delete setting[fd]
      next
    }
    /^ioctl\(.*TCSETS/ && /CLOCAL/ { setting[fd] = 1; sets++ }
    END { exit !(sets > 0 && raised == sets) }' "$1"
}

# --- One scan, no terminal.
set_up_as_found
{ cat "$E2E_DIR/want.body"; table_foot; } >"$E2E_DIR/want.plain"
rc=0
env -i PATH="$PATH" LC_ALL=zh_CN.GBK SMSPROBE_PORTS="$list" \
  setsid -w "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/plain" 2>&1 || rc=$?
check "one scan: exit status $STATUS_DONE (was $rc)" "" test "$rc" = "$STATUS_DONE"
check_same "one scan: the table" "$E2E_DIR/want.plain" "$E2E_DIR/plain"
check_no_flow "one scan"
check_modes "after one scan"

# --- The same scan, its requests on the terminals traced. The leak check of
# a sanitized build cannot run under ptrace: it is left to the scan above.
set_up_as_found
rc=0
env -i PATH="$PATH" LC_ALL=zh_CN.GBK SMSPROBE_PORTS="$list" \
  ASAN_OPTIONS=detect_leaks=0 setsid -w strace -qq -o "$E2E_DIR/traced.trace" \
  -e trace=ioctl "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/traced" 2>&1 || rc=$?
check "traced scan: exit status $STATUS_DONE (was $rc)" "$E2E_DIR/traced" test "$rc" = "$STATUS_DONE"
check "traced scan: every setting of a port's line raised DTR and RTS" \
  "$E2E_DIR/traced.trace" dtr_rts_raised "$E2E_DIR/traced.trace"
check_no_flow "traced scan"
check_modes "after the traced scan"

# held_by_the_tool WHEN: the ports are the tool's now: root reads the modes
# the tool set, an ordinary user is kept out by TIOCEXCL.
held_by_the_tool() {
  if modes "$E2E_DIR/held" 2>"$E2E_DIR/held.err"; then
    gate "$1: the ports are set up by the tool" "$E2E_DIR/held" \
      test "$(cat "$E2E_DIR/held")" != "$(cat "$E2E_DIR/found")"
  else
    gate "$1: the ports are held" "$E2E_DIR/held.err" \
      grep -q 'busy' "$E2E_DIR/held.err"
  fi
}

# The pane runs the program with its pid recorded, then records its status.
cat >"$E2E_DIR/pane.sh" <<'PANE'
sh -c 'echo "$$" >"$2/pid"; exec "$1"' pane "$1" "$2"
echo "$?" >"$2/exit"
exec sleep 1000
PANE

# --- A scan, Enter, a second scan, q.
set_up_as_found
run="$E2E_DIR/rescan"; mkdir "$run"
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run"
shot="$E2E_DIR/shot.rescan"
if gate "the first table ends in the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot"; then
  tm send-keys Enter
  if gate "Enter: a second table" "$shot" wait_screen "$PROMPT" 2 "$shot"; then
    # The modem answers again: the settings put back after the first scan
    # give way to the tool's own at the next open.
    nth_table 2 "$shot" >"$E2E_DIR/table2"
    check_same "rescan: the same rows" "$E2E_DIR/want.screen" "$E2E_DIR/table2"
  fi
  tm send-keys q
  if gate "q ends the program" "$shot" wait_file "$run/exit"; then
    check "q: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
    check_no_flow "a scan and a rescan"
    check_modes "after a rescan and q"
  fi
fi
tm kill-server

# at_the_prompt NAME: the ports set up as found, the program started in
# tmux (its files in $E2E_DIR/NAME, left in $run) and waiting at its prompt
# with the ports held.
at_the_prompt() {
  set_up_as_found
  run="$E2E_DIR/$1"; mkdir "$run"
  tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
    bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run"
  local shot="$E2E_DIR/shot.$1"
  gate "$1: the table ends in the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot" &&
    gate "$1: the program's pid is known" "" wait_file "$run/pid" &&
    held_by_the_tool "$1: at the prompt"
}

# --- SIGTERM at the prompt: no close runs, the signal's handler puts back.
if at_the_prompt term; then
  kill -TERM "$(cat "$run/pid")"
  if gate "SIGTERM ends the program" "" wait_file "$run/exit"; then
    check "it died of that SIGTERM (status 143)" "$run/exit" \
      grep -qx 143 "$run/exit"
    check_modes "after SIGTERM at the prompt"
  fi
fi
tm kill-server

# --- No terminal (a service, cron, setsid): SIGTERM, as a service is
# stopped, and SIGHUP, half a second into a scan of the silent modem, while
# the tool waits for its answer. The handlers that put the ports back are
# there without a terminal too.
cat >"$E2E_DIR/no-tty.sh" <<'RUN'
sh -c 'echo "$$" >"$2/pid"; exec "$1"' run "$1" "$2"
echo "$?" >"$2/exit"
RUN
ports=("$silent")
for signal in TERM:143 HUP:129; do
  name="${signal%:*}" status="${signal#*:}"
  set_up_as_found
  run="$E2E_DIR/no-tty.$name"; mkdir "$run"
  env -i PATH="$PATH" LC_ALL=zh_CN.GBK SMSPROBE_PORTS="$silent" \
    setsid bash "$E2E_DIR/no-tty.sh" "$SMSPROBE_BIN" "$run" \
    </dev/null >"$run/out" 2>&1 &
  session=$!
  if gate "no terminal, SIG$name: the program's pid is known" "" wait_file "$run/pid"; then
    sleep 0.5
    held_by_the_tool "no terminal, half a second into the scan" || true
    kill -"$name" "$(cat "$run/pid")"
    if gate "no terminal: SIG$name ends the program" "$run/out" wait_file "$run/exit"; then
      check "no terminal: it died of that SIG$name (status $status)" "$run/exit" \
        grep -qx "$status" "$run/exit"
      check_modes "no terminal, after SIG$name mid-scan"
    fi
  fi
  wait "$session" || true
done
ports=("$answering" "$silent")

# --- The terminal hung up at the prompt (the tmux window killed): the ports
# are put back and no process of the run is left.
if at_the_prompt hangup; then
  tm kill-window
  if gate "hangup: the program is gone" "" wait_gone "$(cat "$run/pid")"; then
    check_modes "after the window was killed at the prompt"
  fi
fi
tm kill-server || true

# --- The user's own terminal as the port, named by its pty (the controlling
# terminal, /dev/tty, is never opened as a port). The tool writes its AT
# into it and reads the terminal as a modem; whatever the table shows, the
# shell gets the terminal back as it was. (An ordinary user's key read may
# find the terminal held by the tool's own open and end at once: either way
# ends.)
run="$E2E_DIR/tty"; mkdir "$run"
cat >"$E2E_DIR/pane-tty.sh" <<'PANE'
stty -g >"$2/before"
own="$(tty)"
SMSPROBE_PORTS="${own#/dev/}" "$1"
echo "$?" >"$2/exit"
stty -g >"$2/after"
exec sleep 1000
PANE
tmux_start -e LANG=C.UTF-8 \
  bash --norc --noprofile "$E2E_DIR/pane-tty.sh" "$SMSPROBE_BIN" "$run"
shot="$E2E_DIR/shot.tty"
if gate "the terminal as port: the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot"; then
  [[ -e "$run/exit" ]] || tm send-keys x
  if gate "the terminal as port: the program ends" "$shot" wait_file "$run/after"; then
    check "the terminal as port: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
    check_same "the terminal as port: its mode is as before (stty -g)" \
      "$run/before" "$run/after"
  fi
fi

e2e_done
