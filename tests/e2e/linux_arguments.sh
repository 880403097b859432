# The Linux binary's command line. --help, -h and /? print the usage,
# --version and -V the version, on standard output with status 0, and
# nothing else happens: the trace of the run opens no port (a modem is
# listed in SMSPROBE_PORTS), reads no port list from /sys, walks no process
# of /proc and looks at no lock file. The usage is ASCII: the same bytes
# through the GBK-to-UTF-8 stream as without it, and the same lines on a
# terminal (tmux), which is left in its mode. Any other argument is an
# error wherever it stands, after --help too: one line naming it and the
# usage on standard error, status 2, and, as for the usage, nothing of a
# scan in the trace. A usage or a version that standard output does not
# take (/dev/full, a closed standard output) ends with the write error and
# status 3.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid strace tmux stty
: "${SMSPROBE_VERSION:?SMSPROBE_VERSION, the version of the build, is not set (ctest sets it)}"

e2e_sims standard
modem="$SIM_PTY"

# answer NAME ARG [ENV...]: one run without a terminal, traced; its output
# in NAME.out, its error in NAME.err, its trace in NAME.trace, its status in
# NAME.rc.
answer() {
  local name="$1" arg="$2" rc=0
  shift 2
  # LeakSanitizer cannot run under ptrace (the sanitized binary's run).
  env -i PATH="$PATH" SMSPROBE_PORTS="$modem" ASAN_OPTIONS=detect_leaks=0 "$@" \
    strace -f -qq -o "$E2E_DIR/$name.trace" -e trace=openat,open,getdents64 \
    setsid -w "$SMSPROBE_BIN" "$arg" </dev/null >"$E2E_DIR/$name.out" \
    2>"$E2E_DIR/$name.err" || rc=$?
  echo "$rc" >"$E2E_DIR/$name.rc"
}
# answer_into NAME OUT ARG...: the same with every ARG, in the UTF-8 locale,
# standard output to OUT (a file, /dev/full; "closed": no descriptor 1).
answer_into() {
  local name="$1" out="$2" rc=0
  shift 2
  local run=(env -i PATH="$PATH" SMSPROBE_PORTS="$modem" LC_ALL=C.UTF-8
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o "$E2E_DIR/$name.trace"
    -e trace=openat,open,getdents64 setsid -w "$SMSPROBE_BIN" "$@")
  if [[ "$out" == closed ]]; then
    "${run[@]}" </dev/null >&- 2>"$E2E_DIR/$name.err" || rc=$?
  else
    "${run[@]}" </dev/null >"$out" 2>"$E2E_DIR/$name.err" || rc=$?
  fi
  echo "$rc" >"$E2E_DIR/$name.rc"
}
# touched_nothing NAME: the trace shows the tool's start and none of the
# scan's steps.
touched_nothing() {
  local trace="$E2E_DIR/$1.trace"
  [[ -s "$trace" ]] &&
    ! grep -E "\"/dev/$modem\"|\"/dev/pts|\"/sys/|\"/proc/[0-9]|lock/LCK" "$trace"
}

printf 'smsprobe %s\n' "$SMSPROBE_VERSION" >"$E2E_DIR/version.want"
answer version-long --version LC_ALL=C.UTF-8
answer version-short -V LC_ALL=C.UTF-8
for run in version-long version-short; do
  check_same "$run: the version on standard output" "$E2E_DIR/version.want" "$E2E_DIR/$run.out"
done
answer help-plain --help LC_ALL=C SMSPROBE_NO_CONVERT=1
usage_ascii() {
  head -n 1 "$1" | grep -qx 'Usage: smsprobe \[-p\] \[-d\] \[--json\] \[--help | --version\]' &&
    grep -q SMSPROBE_PORTS "$1" && ! LC_ALL=C grep -q '[^ -~]' "$1"
}
check "help-plain: the usage, ASCII, on standard output" "$E2E_DIR/help-plain.out" \
  usage_ascii "$E2E_DIR/help-plain.out"
answer help-long --help LC_ALL=C.UTF-8
answer help-short -h LC_ALL=C.UTF-8
answer help-slash '/?' LC_ALL=C.UTF-8
for run in help-long help-short help-slash; do
  check_same "$run: the usage, the same through the converter" "$E2E_DIR/help-plain.out" "$E2E_DIR/$run.out"
done
for run in version-long version-short help-plain help-long help-short help-slash; do
  check "$run: status $STATUS_DONE" "$E2E_DIR/$run.rc" test "$(cat "$E2E_DIR/$run.rc")" = "$STATUS_DONE"
  check "$run: nothing on standard error" "$E2E_DIR/$run.err" test ! -s "$E2E_DIR/$run.err"
  check "$run: no port opened, no list, no holder walk" "$E2E_DIR/$run.trace" touched_nothing "$run"
done

# On a terminal: the usage's lines as printed, and the terminal as found.
cat >"$E2E_DIR/pane.sh" <<'PANE'
stty -g >"$2/before"
"$1" --help
echo "$?" >"$2/exit.part"
stty -g >"$2/after"
mv "$2/exit.part" "$2/exit"
exec sleep 1000
PANE
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$modem" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$E2E_DIR"
if gate "terminal: the run ends" "" wait_file "$E2E_DIR/exit"; then
  screen "$E2E_DIR/pane.screen"
  trim <"$E2E_DIR/help-plain.out" >"$E2E_DIR/help.screen.want"
  # The pane's lines after the last one printed are empty.
  awk 'NF { last = NR } { line[NR] = $0 } END { for (i = 1; i <= last; i++) print line[i] }' \
    "$E2E_DIR/pane.screen" >"$E2E_DIR/pane.trimmed"
  check_same "terminal: the usage's lines" "$E2E_DIR/help.screen.want" "$E2E_DIR/pane.trimmed"
  check "terminal: status $STATUS_DONE" "" test "$(cat "$E2E_DIR/exit")" = "$STATUS_DONE"
  check "terminal: its mode as found" "" cmp -s "$E2E_DIR/before" "$E2E_DIR/after"
fi

# Anything else is an error, told before anything is touched.
for arg in --once --jsno COM3; do
  answer "error$arg" "$arg" LC_ALL=C.UTF-8
  {
    printf "smsprobe: unknown argument '%s'\n" "$arg"
    cat "$E2E_DIR/help-plain.out"
  } >"$E2E_DIR/error.want"
  check_same "$arg: its line and the usage on standard error" "$E2E_DIR/error.want" "$E2E_DIR/error$arg.err"
  check "$arg: status $STATUS_UNKNOWN_ARGUMENT" "$E2E_DIR/error$arg.rc" test "$(cat "$E2E_DIR/error$arg.rc")" = "$STATUS_UNKNOWN_ARGUMENT"
  check "$arg: nothing on standard output" "$E2E_DIR/error$arg.out" test ! -s "$E2E_DIR/error$arg.out"
  check "$arg: no port opened, no list, no holder walk" "$E2E_DIR/error$arg.trace" touched_nothing "error$arg"
done

# An unknown argument is an error wherever it stands: after --help or
# --version as before them.
for args in "--help --jsno" "-V COM3" "--json /? --once"; do
  read -r -a words <<<"$args"
  name="late.${args// /_}"
  name="${name//\//slash}"
  answer_into "$name" "$E2E_DIR/$name.out" "${words[@]}"
  unknown=--jsno
  [[ "$args" != *COM3* ]] || unknown=COM3
  [[ "$args" != *--once* ]] || unknown=--once
  {
    printf "smsprobe: unknown argument '%s'\n" "$unknown"
    cat "$E2E_DIR/help-plain.out"
  } >"$E2E_DIR/late.want"
  check "$args: status $STATUS_UNKNOWN_ARGUMENT" "$E2E_DIR/$name.rc" test "$(cat "$E2E_DIR/$name.rc")" = "$STATUS_UNKNOWN_ARGUMENT"
  check_same "$args: the line of $unknown and the usage on standard error" \
    "$E2E_DIR/late.want" "$E2E_DIR/$name.err"
  check "$args: nothing on standard output" "$E2E_DIR/$name.out" test ! -s "$E2E_DIR/$name.out"
  check "$args: no port opened, no list, no holder walk" "$E2E_DIR/$name.trace" touched_nothing "$name"
done

# The usage and the version that standard output does not take: a full
# device, or no standard output at all. The write error on standard error
# and status 3, as for the table.
for arg in --version -V --help -h '/?'; do
  for out in /dev/full closed; do
    name="refused.${arg//\//slash}.${out##*/}"
    answer_into "$name" "$out" "$arg"
    if [[ "$out" == closed ]]; then
      printf 'smsprobe: write error: Bad file descriptor\n' >"$E2E_DIR/refused.want"
    else
      printf 'smsprobe: write error: No space left on device\n' >"$E2E_DIR/refused.want"
    fi
    check "$arg, standard output ${out}: status $STATUS_WRITE_ERROR (was $(cat "$E2E_DIR/$name.rc"))" \
      "$E2E_DIR/$name.err" test "$(cat "$E2E_DIR/$name.rc")" = "$STATUS_WRITE_ERROR"
    check_same "$arg, standard output ${out}: the write error on standard error" \
      "$E2E_DIR/refused.want" "$E2E_DIR/$name.err"
    check "$arg, standard output ${out}: no port opened, no list, no holder walk" \
      "$E2E_DIR/$name.trace" touched_nothing "$name"
  done
done
e2e_done
