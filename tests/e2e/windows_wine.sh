# The Windows build under Wine with no console (standard input empty,
# standard output a file): one table and status 0. Simulated modems, a port
# whose device cannot be opened and one whose device is missing, mapped as
# COM11..COM17; the whole output byte for byte, GBK with CRLF line ends as a
# Windows text stream writes them. The modems' ptys are left with hardware
# and XON/XOFF flow control on, as another program may leave a port: while
# the modems hear commands, the line has neither (the simulators'
# --line-modes). With -p and --parallel the same bytes again. Then the
# same with no port at all.
source "$(dirname "$0")/lib/wine.bash"
need cmp stty python3

PERSONAS=("${STANDARD_PERSONAS[@]}")
modems=()
for persona in "${PERSONAS[@]}"; do
  modems+=("--line-modes $E2E_DIR/modes.$persona $persona")
done
e2e_sims "${modems[@]}"
for port in "${SIM_PORTS[@]}"; do
  stty -F "/dev/$port" crtscts ixon ixoff
done
maps=()
names=()
n=11
for port in "${SIM_PORTS[@]}"; do
  names+=("COM$n")
  maps+=("COM$n=/dev/$port")
  n=$((n + 1))
done
# Wine returns the SerialComm values in the order of their names
# (\Device\Serial10, \Device\Serial11, ...): for COM11..COM99 that is the
# order of their numbers, so the list is COM11, COM12, ... as mapped here.
maps+=("COM15=$WINE_FAILING" "COM16=$WINE_MISSING" "COM17=$WINE_FAILING")

crlf() { sed 's/$/\r/'; }
# The turn of a port whose device is missing. Wine, unlike Windows, opens a
# COM name whose device is not there, and then fails every call on it with
# error 1: the open's GetCommState, the writes, the reopen's GetCommState.
missing_turn() {
  printf 'WriteComm failed with error 1.\nGetCommState failed with error 1.\n'
  printf 'WriteComm failed with error 1.\n'
  unavailable_row "$1"
}
# The opening pass: COM15 fails to open ("filure", no line feed), COM16
# fails its GetCommState on the same line, COM17 fails to open and the first
# port's rule follows the word directly.
{
  table_head
  printf 'filureGetCommState failed with error 1.\nfilure'
  for i in "${!PERSONAS[@]}"; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${PERSONAS[$i]}" "$DEVICE_PREFIX${names[$i]}"
  done
  printf '%s\n' "$RULE_DASH"
  unavailable_turn "${DEVICE_PREFIX}COM15"
  printf '%s\n' "$RULE_DASH"
  missing_turn "${DEVICE_PREFIX}COM16"
  printf '%s\n' "$RULE_DASH"
  unavailable_turn "${DEVICE_PREFIX}COM17"
  table_foot
} | crlf >"$E2E_DIR/want"

wine_map_ports "${maps[@]}"
out="$E2E_DIR/out"
rc=0
wine "$SMSPROBE_EXE" </dev/null >"$out" 2>"$E2E_DIR/err" || rc=$?
check "no console: ends after one table with status $STATUS_DONE (was $rc)" "$E2E_DIR/err" \
  test "$rc" = "$STATUS_DONE"
check "every line ends in CRLF" "$out" \
  test "$(grep -ac $'\r$' "$out")" = "$(grep -ac '' "$out")"
# Standard error after the table: the two refused opens in the system's
# words (ERROR_ACCESS_DENIED: in use by another program, which Wine's
# handle list does not show), once each, and who may see their holder; the
# port whose device is missing opened, and tells nothing.
printf 'smsprobe: %s\r\n' 'COM15: in use by another program' \
  'COM17: in use by another program' \
  'the program that holds a port "in use by another program" belongs to another user or is a service, out of this user'"'"'s sight: a console opened as administrator shows it (smsprobe.exe run from there names it)' \
  >"$E2E_DIR/err.want"
if [[ "$WINE_DEV" == private ]]; then
  check_same "no console: standard error, every line" "$E2E_DIR/err.want" "$E2E_DIR/err"
fi
for persona in "${PERSONAS[@]}"; do
  modes="$E2E_DIR/modes.$persona"
  check "$persona: the port left with crtscts ixon ixoff has no flow control while the modem hears commands" \
    "$modes" no_flow_control "$modes"
done

# --help, -h and /? print the usage, --version and -V the version, CRLF as
# the rest, with status 0 and no port opened: no modem hears a byte more.
heard_before="$(cat "$E2E_DIR"/modes.* | wc -l)"
printf 'smsprobe %s\r\n' "${SMSPROBE_VERSION:?the version of the build is not set (ctest sets it)}" \
  >"$E2E_DIR/version.want"
asked=0
for arg in --version -V --help -h '/?'; do
  asked=$((asked + 1))
  rc=0
  wine "$SMSPROBE_EXE" "$arg" </dev/null >"$E2E_DIR/asked.$asked" 2>"$E2E_DIR/err" || rc=$?
  check "$arg: status $STATUS_DONE (was $rc)" "$E2E_DIR/err" test "$rc" = "$STATUS_DONE"
  case "$arg" in
    --version | -V)
      check_same "$arg: the version" "$E2E_DIR/version.want" "$E2E_DIR/asked.$asked" ;;
    --help)
      usage="$E2E_DIR/asked.$asked"
      check "--help: the usage, ASCII, every line ending in CRLF" "$usage" bash -c '
        head -n 1 "$1" | grep -qx $'"'"'Usage: smsprobe \\[-p\\] \\[-d\\] \\[--json\\] \\[--help | --version\\]\r'"'"' &&
        grep -q SMSPROBE_PORTS "$1" && ! LC_ALL=C grep -q $'"'"'[^ -~\r]'"'"' "$1" &&
        test "$(grep -c $'"'"'\r$'"'"' "$1")" = "$(grep -c "" "$1")"' _ "$usage" ;;
    *) check_same "$arg: the usage of --help" "$usage" "$E2E_DIR/asked.$asked" ;;
  esac
done
# An argument the tool does not know: its line and the usage on standard
# error, status 2, nothing on standard output.
rc=0
wine "$SMSPROBE_EXE" --jsno </dev/null >"$E2E_DIR/unknown.out" 2>"$E2E_DIR/unknown.err" || rc=$?
check "--jsno: status $STATUS_UNKNOWN_ARGUMENT (was $rc)" "$E2E_DIR/unknown.err" test "$rc" = "$STATUS_UNKNOWN_ARGUMENT"
check "--jsno: nothing on standard output" "$E2E_DIR/unknown.out" test ! -s "$E2E_DIR/unknown.out"
{ printf "smsprobe: unknown argument '--jsno'\r\n"; cat "$usage"; } >"$E2E_DIR/unknown.want"
check_same "--jsno: its line and the usage on standard error" "$E2E_DIR/unknown.want" "$E2E_DIR/unknown.err"
check "help, version and an unknown argument: no modem heard anything" "" \
  test "$(cat "$E2E_DIR"/modes.* | wc -l)" = "$heard_before"

# Standard output a pipe (smsprobe.exe | tee scan.log): the first port's row
# comes out of the pipe before the last modem (the silent one, after two
# slower turns) has heard a byte, and the whole output is the same as in a
# file.
last_modes="$E2E_DIR/modes.${PERSONAS[-1]}"
heard_before="$(wc -l <"$last_modes")"
first_row="$(persona_row "${PERSONAS[0]}" "$DEVICE_PREFIX${names[0]}")"$'\r'
rc=0
wine "$SMSPROBE_EXE" </dev/null 2>"$E2E_DIR/err" | tee "$E2E_DIR/out.piped" |
  rows_as_they_come "$first_row" "$last_modes" "$E2E_DIR/seen" || rc=$?
check "a pipe: status $STATUS_DONE (was $rc)" "$E2E_DIR/err" test "$rc" = "$STATUS_DONE"
check "a pipe: the first row came through it" "" test -s "$E2E_DIR/seen"
check "a pipe: the first row came before the last modem heard a byte" "$last_modes" \
  test "$(cat "$E2E_DIR/seen" 2>/dev/null)" = "$heard_before"
check "a pipe: the last modem was probed after it" "$last_modes" \
  test "$(wc -l <"$last_modes")" -gt "$heard_before"
if [[ "$WINE_DEV" == private ]]; then
  check_same "a pipe: the whole table, byte for byte" "$E2E_DIR/want" "$E2E_DIR/out.piped"
fi

# turns FILE: every port's turn, from its rule to its row, one file per port
# named after it (turn.COM11, ...), in DIR; the opening pass's output before
# the first rule goes to DIR/opening.
turns() {
  PREFIX="$DEVICE_PREFIX" PREFIX_RE="$DEVICE_PREFIX_RE" \
    awk -v dir="$2" -v rule="$RULE_DASH" '
    BEGIN { f = dir "/opening" }
    index($0, rule "\r") && !done { sub(rule "\r$", ""); printf "%s", $0 > f; done = 1
      body = rule "\r\n"; next }
    index($0, rule "\r") == 1 { body = rule "\r\n"; next }
    !done { print > f; next }
    { body = body $0 "\n" }
    $0 ~ ("^" ENVIRON["PREFIX_RE"] "COM[0-9]+ ") {
      split($0, w, " "); n = substr(w[1], length(ENVIRON["PREFIX"]) + 1)
      printf "%s", body > (dir "/turn." n); body = "" }' "$1"
}

if [[ "$WINE_DEV" == private ]]; then
  check_same "the whole table, byte for byte (private /dev: only the mapped ports)" \
    "$E2E_DIR/want" "$out"
else
  # The machine's ports come in too: our turns are checked one by one, the
  # head and the foot as they are.
  mkdir "$E2E_DIR/want.d" "$E2E_DIR/got.d"
  turns "$E2E_DIR/want" "$E2E_DIR/want.d"
  turns "$out" "$E2E_DIR/got.d"
  for name in "${names[@]}" COM15 COM16 COM17; do
    touch "$E2E_DIR/got.d/turn.$name"
    check_same "$name: its rule, diagnostics and row" \
      "$E2E_DIR/want.d/turn.$name" "$E2E_DIR/got.d/turn.$name"
  done
  head -n 3 "$E2E_DIR/want" >"$E2E_DIR/want.head"
  head -n 3 "$out" >"$E2E_DIR/got.head"
  check_same "title, rule and header" "$E2E_DIR/want.head" "$E2E_DIR/got.head"
  tail -n 6 "$E2E_DIR/want" >"$E2E_DIR/want.foot"
  tail -n 6 "$out" >"$E2E_DIR/got.foot"
  check_same "footer and prompt" "$E2E_DIR/want.foot" "$E2E_DIR/got.foot"
fi

# -p and --parallel: every port probed at once, each on a thread of its
# own; the same bytes as one after another.
for arg in --parallel -p; do
  rc=0
  wine "$SMSPROBE_EXE" "$arg" </dev/null >"$E2E_DIR/out$arg" 2>"$E2E_DIR/err" || rc=$?
  check "$arg: status $STATUS_DONE (was $rc)" "$E2E_DIR/err" test "$rc" = "$STATUS_DONE"
  check_same "$arg: the same bytes as without it" "$out" "$E2E_DIR/out$arg"
done

# --json: the same ports as records, read back with python3's json, COM
# names and the .exe's values (no lasting names; no description, USB or
# holders for ports that Wine's registry gives no device of);
# standard error empty, status 0, no modem left with a byte unread.
cat >"$E2E_DIR/json_check.py" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="ascii"))
version, exact, prefix = sys.argv[2], sys.argv[3] == "private", sys.argv[4]
def answered(rate, iccid, card, signal, csq, dbm):
    return {"state": "answered", "rate": rate, "at": True, "iccid": iccid,
            "card": card, "signal": signal, "csq": csq, "dbm": dbm,
            "reason": None}
csq = {"rssi": 17, "ber": 99}
card = ": 89860012345678901234"
not_read, no_signal = "\u672a\u8bfb\u5361", "\u65e0\u4fe1\u53f7"
def unavailable(code):
    return {"state": "unavailable", "rate": None, "at": False, "iccid": None,
            "card": None, "signal": None, "csq": None, "dbm": None,
            "reason": code}
want = {
    "COM11": answered(9600, "89860012345678901234", card, ": 17,99", csq, -79),
    "COM12": answered(115200, "89860012345678901234", card, ": 17,99", csq, -79),
    "COM13": answered(9600, None, not_read, no_signal, None, None),
    "COM14": {"state": "no-answer", "rate": 115200, "at": False, "iccid": None,
              "card": not_read, "signal": no_signal, "csq": None, "dbm": None,
              "reason": None},
    # The node that cannot be opened: Wine gives its refusal (EACCES) as
    # ERROR_ACCESS_DENIED, which Windows gives for a port that another
    # program has open; no holder is named. Wine opens a COM name whose
    # device is missing, and fails its settings.
    "COM15": unavailable("held"),
    "COM16": unavailable("not-configurable"),
    "COM17": unavailable("held"),
}
texts = {"COM15": "in use by another program",
         "COM16": "opened, but the port took no line settings",
         "COM17": "in use by another program"}
fails = []
if doc.get("tool") != "smsprobe" or doc.get("version") != version:
    fails.append("tool or version: %r" % doc)
records = [r for r in doc["ports"] if r["name"] in want or exact]
if [r["name"] for r in records] != list(want):
    fails.append("names %s" % [r["name"] for r in records])
for r in records:
    w = want.get(r["name"], {})
    for key, value in w.items():
        got = r.get(key)
        if key == "reason":
            if got and got.get("text") != texts.get(r["name"]):
                fails.append("%s: the reason's text is %r" % (r["name"], got.get("text")))
            got = got and got.get("code")
        if got != value:
            fails.append("%s: %s is %r, expected %r" % (r["name"], key, got, value))
    extra = {"device": prefix + r["name"], "description": None,
             "holders": [], "lasting_names": [], "usb": None}
    for key, value in extra.items():
        if key not in r or r[key] != value:
            fails.append("%s: %s is %r, expected %r" % (r["name"], key, r.get(key), value))
for f in fails:
    print(f)
sys.exit(1 if fails else 0)
PY
rc=0
wine "$SMSPROBE_EXE" --json </dev/null >"$E2E_DIR/out.json" 2>"$E2E_DIR/err.json" || rc=$?
check "--json: status $STATUS_DONE, a modem answered (was $rc)" "$E2E_DIR/err.json" test "$rc" = "$STATUS_DONE"
check "--json: standard error is empty" "$E2E_DIR/err.json" test ! -s "$E2E_DIR/err.json"
check "--json: each record of the COM ports, field by field" "$E2E_DIR/out.json" \
  python3 "$E2E_DIR/json_check.py" "$E2E_DIR/out.json" "$SMSPROBE_VERSION" "$WINE_DEV" \
    "$DEVICE_PREFIX"
check "--json: ASCII, one line feed (CRLF) per line" "$E2E_DIR/out.json" bash -c '
  ! LC_ALL=C grep -q $'"'"'[^ -~\r]'"'"' "$1" &&
  test "$(grep -c $'"'"'\r$'"'"' "$1")" = "$(grep -c "" "$1")"' _ "$E2E_DIR/out.json"
rc=0
wine "$SMSPROBE_EXE" --json -p </dev/null >"$E2E_DIR/out.json-p" 2>"$E2E_DIR/err.json-p" || rc=$?
check "--json -p: status $STATUS_DONE (was $rc)" "$E2E_DIR/err.json-p" test "$rc" = "$STATUS_DONE"
check_same "--json -p: every port at once, the same document" "$E2E_DIR/out.json" "$E2E_DIR/out.json-p"

# Standard output on /dev/full, with and without --json, and for the usage
# and the version: the write error on standard error and status 3.
for args in "" --json --version -V --help -h '/?'; do
  words=()
  [[ -z "$args" ]] || words=("$args")
  rc=0
  wine "$SMSPROBE_EXE" "${words[@]}" </dev/null >/dev/full 2>"$E2E_DIR/err.full" || rc=$?
  check "/dev/full ${args:-(the table)}: status $STATUS_WRITE_ERROR (was $rc)" "$E2E_DIR/err.full" test "$rc" = "$STATUS_WRITE_ERROR"
  check "/dev/full ${args:-(the table)}: the write error on standard error" "$E2E_DIR/err.full" \
    grep -qx $'smsprobe: write error: No space left on device\r\\?' "$E2E_DIR/err.full"
done

# No port at all: with the mapping removed, Wine lists none (private /dev
# only; on the host the machine's ports would be listed).
if [[ "$WINE_DEV" == private ]]; then
  wine reg delete 'HKLM\Software\Wine\Ports' /va /f >"$E2E_DIR/reg.log" 2>&1 ||
    { cat "$E2E_DIR/reg.log"; die "wine reg delete failed"; }
  wine_restart
  { table_head; table_foot; } | crlf >"$E2E_DIR/want.empty"
  rc=0
  wine "$SMSPROBE_EXE" </dev/null >"$E2E_DIR/out.empty" 2>"$E2E_DIR/err" || rc=$?
  check "no port: status $STATUS_DONE (was $rc)" "$E2E_DIR/err" test "$rc" = "$STATUS_DONE"
  check_same "no port: header, footer and prompt only" \
    "$E2E_DIR/want.empty" "$E2E_DIR/out.empty"
  rc=0
  wine "$SMSPROBE_EXE" --json </dev/null >"$E2E_DIR/out.empty.json" 2>"$E2E_DIR/err" || rc=$?
  check "no port, --json: status $STATUS_NONE_ANSWERED (was $rc)" "$E2E_DIR/err" test "$rc" = "$STATUS_NONE_ANSWERED"
  check "no port, --json: a document with no record" "$E2E_DIR/out.empty.json" \
    python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["ports"] != [])' \
    "$E2E_DIR/out.empty.json"
fi

wine_done
