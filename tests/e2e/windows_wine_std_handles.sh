# The Windows build under Wine started without one of its standard handles:
# with standard input, output or error closed by the shell (Wine puts a
# handle of its own there), and with the handle missing altogether (a null
# handle, given by without_std_handle.exe, as a service or a program without
# a console may start the tool). In table mode and with --json, one modem
# that answers at 9600, mapped as COM11: the modem hears exactly what it
# hears when every handle is there (the tool's output never reaches it);
# its row or record says 9600 OK wherever standard output is there; without
# standard output the run ends with the write error and status 3, and so do
# --help and --version.
source "$(dirname "$0")/lib/wine.bash"
need x86_64-w64-mingw32-g++-win32 python3

launcher="$E2E_DIR/without_std_handle.exe"
x86_64-w64-mingw32-g++-win32 -O1 -static -s -o "$launcher" \
  "$SOURCE_DIR/tests/e2e/lib/without_std_handle.cpp" >"$E2E_DIR/cc.log" 2>&1 ||
  { cat "$E2E_DIR/cc.log"; die "without_std_handle.exe did not build"; }

modes="$E2E_DIR/modes"
e2e_sims "--line-modes $modes standard"
wine_map_ports "COM11=/dev/$SIM_PTY"
row="$(persona_row standard "${DEVICE_PREFIX}COM11")"$'\r'
bad_fd=$'smsprobe: write error: Bad file descriptor\r\\?'

# heard: how many times bytes reached the modem so far.
heard() { if [[ -e "$modes" ]]; then wc -l <"$modes"; else echo 0; fi; }

# run_without NAME HOW WHICH [ARG...]: one run of the .exe with standard
# WHICH (in, out, err) closed by the shell (HOW=closed) or missing
# (HOW=missing); the others /dev/null (input) and files. Its output in
# NAME.out, its error in NAME.err, its status in RC, and in HEARD how many
# times bytes reached the modem during it.
run_without() {
  local name="$1" how="$2" which="$3" before
  shift 3
  local out="$E2E_DIR/$name.out" err="$E2E_DIR/$name.err"
  : >"$out"
  : >"$err"
  before="$(heard)"
  RC=0
  if [[ "$how" == missing ]]; then
    wine "$launcher" "$which" "$SMSPROBE_EXE" "$@" </dev/null >"$out" 2>"$err" || RC=$?
  else
    case "$which" in
      in) wine "$SMSPROBE_EXE" "$@" <&- >"$out" 2>"$err" || RC=$? ;;
      out) wine "$SMSPROBE_EXE" "$@" </dev/null >&- 2>"$err" || RC=$? ;;
      err) wine "$SMSPROBE_EXE" "$@" </dev/null >"$out" 2>&- || RC=$? ;;
    esac
  fi
  HEARD=$(($(heard) - before))
}

# answered_9600 FILE: the document's record of COM11 says it answered at
# 9600.
answered_9600() {
  python3 - "$1" <<'PY'
import json, sys
ports = [p for p in json.load(open(sys.argv[1]))["ports"] if p["name"] == "COM11"]
sys.exit(not (len(ports) == 1 and ports[0]["state"] == "answered"
              and ports[0]["rate"] == 9600))
PY
}

# What the modem hears of one scan with every handle there: the yardstick.
for arg in table --json; do
  args=()
  [[ "$arg" == table ]] || args=("$arg")
  before="$(heard)"
  rc=0
  wine "$SMSPROBE_EXE" "${args[@]}" </dev/null >"$E2E_DIR/all.out" 2>"$E2E_DIR/all.err" || rc=$?
  check "every handle there, $arg: status $STATUS_DONE (was $rc)" "$E2E_DIR/all.err" test "$rc" = "$STATUS_DONE"
  declare "heard_${arg#--}=$(($(heard) - before))"
done
check "every handle there: the modem heard the probe ($heard_table times)" "$modes" \
  test "$heard_table" -gt 0

for how in closed missing; do
  for which in in out err; do
    for arg in table --json; do
      args=()
      [[ "$arg" == table ]] || args=("$arg")
      name="$how.$which.${arg#--}"
      run_without "$name" "$how" "$which" "${args[@]}"
      want_heard="heard_${arg#--}"
      check "$name: the modem heard the probe only ($HEARD times, ${!want_heard} with every handle)" \
        "$modes" test "$HEARD" = "${!want_heard}"
      if [[ "$which" == out ]]; then
        check "$name: status $STATUS_WRITE_ERROR (was $RC)" "$E2E_DIR/$name.err" test "$RC" = "$STATUS_WRITE_ERROR"
        check "$name: the write error on standard error" "$E2E_DIR/$name.err" \
          grep -qx "$bad_fd" "$E2E_DIR/$name.err"
        continue
      fi
      check "$name: status $STATUS_DONE (was $RC)" "$E2E_DIR/$name.err" test "$RC" = "$STATUS_DONE"
      if [[ "$arg" == --json ]]; then
        check "$name: the record of COM11 says it answered at 9600" "$E2E_DIR/$name.out" \
          answered_9600 "$E2E_DIR/$name.out"
      else
        check "$name: the row of COM11 says 9600 OK" "$E2E_DIR/$name.out" \
          grep -qxF -- "$row" "$E2E_DIR/$name.out"
      fi
      if [[ "$which" == in ]]; then
        check "$name: nothing on standard error" "$E2E_DIR/$name.err" test ! -s "$E2E_DIR/$name.err"
      fi
    done
  done
done

# The usage and the version without standard output: the same write error
# and status 3, and no modem hears a byte.
for how in closed missing; do
  for arg in --version --help; do
    name="$how.out$arg"
    run_without "$name" "$how" out "$arg"
    check "$name: status $STATUS_WRITE_ERROR (was $RC)" "$E2E_DIR/$name.err" test "$RC" = "$STATUS_WRITE_ERROR"
    check "$name: the write error on standard error" "$E2E_DIR/$name.err" \
      grep -qx "$bad_fd" "$E2E_DIR/$name.err"
    check "$name: no port opened (the modem heard nothing)" "$modes" test "$HEARD" = 0
  done
done

wine_done
