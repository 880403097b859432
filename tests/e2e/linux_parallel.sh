# The Linux binary with -p (--parallel), every port probed at once, on
# simulated modems on pseudo-terminals:
#  - a mix of 22 modems of every persona whose timing holds on a loaded
#    machine, a port that does not exist and one that another program holds:
#    the table is byte for byte the same with -p, with --parallel and
#    without, and so is standard error (the missing port told, the held one
#    refused and its holder named); the rows, through a pipe, come in the
#    list's order; --json gives the same document with -p as without;
#  - 16 ports set up as another program would leave them, every one open
#    and mid-dialogue: SIGTERM and SIGHUP without a terminal, and Ctrl+C in
#    tmux, end the program, each port's mode (stty -g) as found;
#  - a descriptor limit of 8 and 6 ports (on the build without sanitizers):
#    the ports past the limit 不可用,
#    standard error naming the limit and how to raise it, in both modes, the
#    same bytes.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" tmux setsid stty cmp

# Personas whose rows do not hang on a few milliseconds: drip's bytes come
# 99 ms apart against the 100 ms that end a read, babble's and trickle's
# noise runs on the wall clock.
mapfile -t personas < <("$MODEM_SIM_BIN" --list | awk '$1 != "drip" && $1 != "babble" && $1 != "trickle" { print $1 }')
((${#personas[@]} >= 20)) || die "modem_sim --list gave ${#personas[@]} personas"
e2e_sims "${personas[@]}" standard
mix=("${SIM_PORTS[@]}")
held_port="${mix[-1]}"
unset 'mix[-1]'
sleep 1000 <>"/dev/$held_port" >/dev/null 2>&1 &
holder=$!
e2e_at_exit "kill $holder"
missing=pts/999999
[[ ! -e /dev/$missing ]] || die "/dev/$missing exists here"
list="$(IFS=,; echo "${mix[*]:0:11},$missing,$held_port,${mix[*]:11}")"

# --- The same bytes, with and without the option.
scan_alone "$SMSPROBE_BIN" "$list" "$E2E_DIR/one.out" "$E2E_DIR/one.err"
check "one after another: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/one.err" test "$SCAN_RC" = "$STATUS_DONE"
check "one after another: every port has its turn" "$E2E_DIR/one.out" \
  test "$(grep -c -- "$RULE_DASH" "$E2E_DIR/one.out")" = "$((${#mix[@]} + 2))"
check "one after another: the held port is refused and its holder named" "$E2E_DIR/one.err" \
  grep -qx "smsprobe: /dev/$held_port: in use by sleep (pid $holder)" "$E2E_DIR/one.err"
for arg in -p --parallel; do
  SCAN_RC=0
  env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$list" \
    setsid -w "$SMSPROBE_BIN" "$arg" </dev/null >"$E2E_DIR/at-once$arg.out" \
    2>"$E2E_DIR/at-once$arg.err" || SCAN_RC=$?
  check "$arg: exit status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/at-once$arg.err" test "$SCAN_RC" = "$STATUS_DONE"
  check_same "$arg: the table, byte for byte as one after another" \
    "$E2E_DIR/one.out" "$E2E_DIR/at-once$arg.out"
  check_same "$arg: standard error as one after another" \
    "$E2E_DIR/one.err" "$E2E_DIR/at-once$arg.err"
done

# --json: the same document at once as one after another.
for args in "--json" "--json -p"; do
  read -r -a words <<<"$args"
  rc=0
  env -i PATH="$PATH" LC_ALL=C SMSPROBE_PORTS="$list" \
    setsid -w "$SMSPROBE_BIN" "${words[@]}" </dev/null >"$E2E_DIR/doc${words[1]:-}.json" \
    2>"$E2E_DIR/doc${words[1]:-}.err" || rc=$?
  check "$args: exit status $STATUS_DONE, modems answered (was $rc)" "$E2E_DIR/doc${words[1]:-}.err" test "$rc" = "$STATUS_DONE"
done
check_same "--json -p: the same document as --json" "$E2E_DIR/doc.json" "$E2E_DIR/doc-p.json"
check_same "--json -p: standard error as --json" "$E2E_DIR/doc.err" "$E2E_DIR/doc-p.err"

# Into a pipe: the first port's row comes out while the tool still probes
# (the fallback's ports take a read's time-out longer than the first
# port's turn), and the whole is the same.
first_row="$(PREFIX="$DEVICE_PREFIX" awk -v rule="$RULE_DASH" '
  seen && index($0, ENVIRON["PREFIX"]) == 1 { print; exit }
  $0 == rule { seen = 1 }' "$E2E_DIR/one.out")"
env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$list" \
  setsid -w sh -c 'echo "$$" >"$2"; exec "$1" -p' run "$SMSPROBE_BIN" "$E2E_DIR/piped.pid" \
  </dev/null 2>/dev/null | tee "$E2E_DIR/piped.out" | {
  while IFS= read -r line; do
    if [[ "$line" == "$first_row" ]]; then
      if kill -0 "$(cat "$E2E_DIR/piped.pid")" 2>/dev/null; then
        echo probing >"$E2E_DIR/first.seen"
      else
        echo ended >"$E2E_DIR/first.seen"
      fi
      break
    fi
  done
  cat >/dev/null
}
check_same "-p into a pipe: the same bytes" "$E2E_DIR/one.out" "$E2E_DIR/piped.out"
check "-p into a pipe: the first row came out while the tool still probed" \
  "$E2E_DIR/first.seen" grep -qx probing "$E2E_DIR/first.seen"

# --- Signals mid-scan with 16 ports open: each port put back as found.
sims_stop
e2e_sims standard standard standard standard standard standard standard standard \
  silent silent silent silent silent silent silent silent
ports=("${SIM_PORTS[@]}")
pool="$(IFS=,; echo "${ports[*]}")"
set_up_as_found() {
  local pty
  : >"$E2E_DIR/found"
  for pty in "${ports[@]}"; do
    stty -F "/dev/$pty" sane 38400 intr '^T' crtscts ixon ixoff
    stty -F "/dev/$pty" -g >>"$E2E_DIR/found"
  done
}
modes() {
  local pty
  for pty in "${ports[@]}"; do stty -F "/dev/$pty" -g; done >"$1" 2>"$1.err"
}
# all_held: every port is the tool's: its mode is no longer as found (root
# reads the tool's settings), or the read is refused (TIOCEXCL).
all_held() {
  local pty i=0
  mapfile -t found <"$E2E_DIR/found"
  for pty in "${ports[@]}"; do
    local now
    now="$(stty -F "/dev/$pty" -g 2>/dev/null)" || { i=$((i + 1)); continue; }
    [[ "$now" != "${found[i]}" ]] || return 1
    i=$((i + 1))
  done
}
# wait_all_held: polls (up to 3 s) until all_held.
wait_all_held() {
  local t
  for ((t = 0; t < 60; t++)); do
    all_held && return 0
    sleep 0.05
  done
  return 1
}
cat >"$E2E_DIR/no-tty.sh" <<'RUN'
sh -c 'echo "$$" >"$2/pid"; exec "$1" -p' run "$1" "$2"
echo "$?" >"$2/exit"
RUN
for signal in TERM:143 HUP:129; do
  name="${signal%:*}" status="${signal#*:}"
  set_up_as_found
  run="$E2E_DIR/no-tty.$name"; mkdir "$run"
  env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$pool" \
    setsid bash "$E2E_DIR/no-tty.sh" "$SMSPROBE_BIN" "$run" </dev/null >"$run/out" 2>&1 &
  session=$!
  if gate "SIG$name: the program's pid is known" "" wait_file "$run/pid" &&
    gate "SIG$name: all 16 ports open at once" "" wait_all_held; then
    # Mid-dialogue: the answering modems wait in their card query's pause,
    # the silent ones in their reads.
    sleep 0.3
    kill -"$name" "$(cat "$run/pid")"
    if gate "SIG$name ends the program" "$run/out" wait_file "$run/exit"; then
      check "it died of that SIG$name (status $status)" "$run/exit" grep -qx "$status" "$run/exit"
      check "SIG$name came mid-scan: no table's end printed" "$run/out" \
        test "$(grep -c "^$RULE_EQ" "$run/out")" = 1
      modes "$E2E_DIR/now"
      check_same "after SIG$name mid-scan: every port's mode as found (stty -g)" \
        "$E2E_DIR/found" "$E2E_DIR/now"
    fi
  fi
  wait "$session" || true
done

# Ctrl+C on the terminal the tool runs in (the pane's shell lives on).
cat >"$E2E_DIR/pane.sh" <<'PANE'
trap : INT
sh -c 'echo "$$" >"$2/pid"; exec "$1" -p' pane "$1" "$2"
echo "$?" >"$2/exit"
exec sleep 1000
PANE
set_up_as_found
run="$E2E_DIR/ctrl-c"; mkdir "$run"
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$pool" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run"
if gate "Ctrl+C: the program's pid is known" "" wait_file "$run/pid" &&
  gate "Ctrl+C: all 16 ports open at once" "" wait_all_held; then
  sleep 0.3
  tm send-keys C-c
  if gate "Ctrl+C ends the program" "" wait_file "$run/exit"; then
    check "it died of SIGINT (status 130)" "$run/exit" grep -qx 130 "$run/exit"
    modes "$E2E_DIR/now"
    check_same "after Ctrl+C mid-scan: every port's mode as found (stty -g)" \
      "$E2E_DIR/found" "$E2E_DIR/now"
  fi
fi
tm kill-server || true

# --- A descriptor limit of 8, 6 ports: those past it 不可用, the limit told.
# Not on the sanitized build: UBSan's check of an object's type needs a pipe
# of its own to test memory, and with no descriptor left it reports a type
# error that is none (as in linux_many_ports). The build as shipped runs it.
sims_stop
if ldd "$SMSPROBE_BIN" 2>/dev/null | grep -q libubsan; then
  echo "note: the descriptor limit of 8 is checked on the build without sanitizers"
  e2e_done
  exit 0
fi
e2e_sims standard standard standard standard standard standard
six="$(IFS=,; echo "${SIM_PORTS[*]}")"
for arg in "" -p; do
  name="limit${arg:- one after another}"
  rc=0
  (ulimit -n 8 && exec env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$six" \
    setsid -w "$SMSPROBE_BIN" ${arg:+"$arg"} </dev/null >"$E2E_DIR/limit$arg.out" \
    2>"$E2E_DIR/limit$arg.err") || rc=$?
  check "$name: exit status $STATUS_DONE (was $rc)" "$E2E_DIR/limit$arg.err" test "$rc" = "$STATUS_DONE"
  refused=0
  for pty in "${SIM_PORTS[@]}"; do
    if grep -qxF -- "$(unavailable_row "$DEVICE_PREFIX$pty")" "$E2E_DIR/limit$arg.out"; then
      refused=$((refused + 1))
      check "$name: $pty 不可用, and standard error says the limit of 8 was reached" \
        "$E2E_DIR/limit$arg.err" grep -qxF \
        "smsprobe: /dev/$pty: not opened: the limit of open descriptors, 8, is reached" \
        "$E2E_DIR/limit$arg.err"
    fi
  done
  check "$name: some ports opened, the last ones did not" "$E2E_DIR/limit$arg.out" \
    test "$refused" -ge 1 -a "$refused" -lt 6
  check "$name: standard error says how to raise the limit" "$E2E_DIR/limit$arg.err" \
    grep -q 'raise the limit: ulimit -n .*LimitNOFILE=' "$E2E_DIR/limit$arg.err"
done
check_same "limit: the table with -p as one after another" "$E2E_DIR/limit.out" "$E2E_DIR/limit-p.out"
check_same "limit: standard error with -p as one after another" "$E2E_DIR/limit.err" "$E2E_DIR/limit-p.err"

e2e_done
