# The Linux binary started with standard input, output or error closed, as
# `smsprobe >&-` starts it: the closed descriptor is held on /dev/null before
# anything is opened, so that the modem's port, opened next, never becomes
# descriptor 0, 1 or 2, and nothing but the dialogue reaches it. Each run is
# traced (without a terminal, in a session of its own), in table mode and
# with --json, with and without the GBK-to-UTF-8 stream. The modem still
# answers at 9600 (one open, no second rate); the row or the record that
# shows it when standard output is there; a closed standard output still
# ends with the write error and status 3.
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/trace.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid strace timeout python3

e2e_sims standard
modem="$SIM_PTY"
row="$(persona_row standard "$DEVICE_PREFIX$modem")"
# What each descriptor's closing looks like to the shell.
closings=('<&-' '>&-' '2>&-')

# closed_run NAME FD ARG [ENV...]: one run of the tool (ARG: its argument,
# - for none) with descriptor FD closed by the shell that starts it, traced;
# the other two descriptors are /dev/null (input) and files. Its trace in
# NAME.trace, its output in NAME.out, its error in NAME.err, its status in
# RC.
closed_run() {
  local name="$1" fd="$2" arg="$3" args=()
  shift 3
  [[ "$arg" == - ]] || args=("$arg")
  : >"$E2E_DIR/$name.out"
  : >"$E2E_DIR/$name.err"
  RC=0
  # The last shell closes the descriptor and becomes the tool: nothing runs
  # in between that could open a file on it.
  env -i PATH="$PATH" LC_ALL=C SMSPROBE_PORTS="$modem" ASAN_OPTIONS=detect_leaks=0 "$@" \
    timeout 60 strace -qq -o "$E2E_DIR/$name.trace" \
    -e trace=openat,poll,read,write,close \
    setsid bash -c "exec \"\$@\" ${closings[fd]}" _ "$SMSPROBE_BIN" "${args[@]}" \
    </dev/null >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" || RC=$?
}

# port_descriptors TRACE: the descriptor of each open of the modem's port.
port_descriptors() { opens_of "$1" "$modem" | awk 'index($0, "openat(") { print $NF }'; }
# only_dialogue TRACE: every write to the port is one of the probe's
# commands.
only_dialogue() {
  opens_of "$1" "$modem" | grep -E '^write\(' >"$1.writes" || true
  [[ -s "$1.writes" ]] &&
    ! grep -vqE '^write\([0-9]+, "AT(\+CCID|\+CSQ)?\\r", [0-9]+\) += [0-9]+$' "$1.writes"
}
# answered_9600 FILE: the --json record of the modem says it answered at 9600.
answered_9600() {
  python3 - "$1" <<'PY'
import json, sys
ports = json.load(open(sys.argv[1]))["ports"]
sys.exit(not (len(ports) == 1 and ports[0]["state"] == "answered"
              and ports[0]["rate"] == 9600))
PY
}

#      name          fd  argument  environment
cases=("stdin.table   0  -"
       "stdin.json    0  --json"
       "stdout.table  1  -"
       "stdout.json   1  --json"
       "stdout.table.raw 1 -       SMSPROBE_NO_CONVERT=1"
       "stdout.json.raw  1 --json  SMSPROBE_NO_CONVERT=1"
       "stderr.table  2  -"
       "stderr.json   2  --json")
for c in "${cases[@]}"; do
  read -r name fd arg env <<<"$c"
  closed_run "$name" "$fd" "$arg" ${env:+"$env"}
  trace="$E2E_DIR/$name.trace"
  check "$name: descriptor $fd held on /dev/null at the start" "$trace" \
    grep -qE "^openat\(AT_FDCWD, \"/dev/null\", [^)]*\) = $fd\$" "$trace"
  port_descriptors "$trace" >"$E2E_DIR/$name.fds"
  check "$name: the port opened once, at 9600 (no second rate)" "$E2E_DIR/$name.fds" \
    test "$(wc -l <"$E2E_DIR/$name.fds")" = 1
  check "$name: the port is never descriptor 0, 1 or 2" "$E2E_DIR/$name.fds" \
    test -z "$(grep -xE '[012]' "$E2E_DIR/$name.fds")"
  check "$name: only the probe's commands reach the port" "$trace" only_dialogue "$trace"
  if ((fd == 1)); then
    printf 'smsprobe: write error: Bad file descriptor\n' >"$E2E_DIR/want.err"
    check "$name: status $STATUS_WRITE_ERROR (was $RC)" "$E2E_DIR/$name.err" test "$RC" = "$STATUS_WRITE_ERROR"
    check_same "$name: the write error on standard error" "$E2E_DIR/want.err" "$E2E_DIR/$name.err"
  else
    check "$name: status $STATUS_DONE (was $RC)" "$E2E_DIR/$name.err" test "$RC" = "$STATUS_DONE"
    if [[ "$arg" == --json ]]; then
      check "$name: the record says the modem answered at 9600" "$E2E_DIR/$name.out" \
        answered_9600 "$E2E_DIR/$name.out"
    else
      check "$name: the row says 9600 OK" "$E2E_DIR/$name.out" \
        grep -qxF -- "$row" "$E2E_DIR/$name.out"
    fi
  fi
  if ((fd == 0)); then
    check "$name: nothing on standard error" "$E2E_DIR/$name.err" test ! -s "$E2E_DIR/$name.err"
  fi
done

e2e_done
