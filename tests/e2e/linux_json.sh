# --json end to end, read back with python3's json: simulated modems on
# pseudo-terminals (one that answers, a silent one, a card value with control
# bytes and one with bytes that are not UTF-8, a card that answers so slowly
# that the read ends inside its number, one that sends unsolicited lines
# ahead of each answer), a name with no device, a
# port that another process holds, a port with udev's lasting names
# (/dev/serial/by-id and by-path, made in a /dev of the script's own) named
# in SMSPROBE_PORTS by a link; each record field by field, standard error
# empty, status 0, and 1 when no modem answers. Every name given gets its
# record: a port listed twice, paths out of /dev, repeated slashes. Standard input is left open
# and silent, and a run on a terminal reads no key: each run must end by
# itself. Standard output on /dev/full, with and without --json: the write
# error on standard error, status 3, the port's settings put back.
: "${SOURCE_DIR:?SOURCE_DIR, the source tree, is not set (ctest sets it)}"
source "$SOURCE_DIR/scripts/lib/private_dev.sh"
# The links of /dev/serial need a /dev of the script's own: it starts itself
# again in a mount namespace (as the Wine scripts do, lib/wine.bash).
if [[ -z "${SMSPROBE_JSON_NS:-}" ]]; then
  read -r -a json_ns <<<"$(private_dev_namespace)"
  if command -v unshare >/dev/null 2>&1 && "${json_ns[@]}" true 2>/dev/null; then
    export SMSPROBE_JSON_NS="${json_ns[*]}"
    exec "${json_ns[@]}" bash "$0" "$@"
  fi
  export SMSPROBE_JSON_NS=none
fi
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" python3 setsid flock script stty timeout

[[ "$SMSPROBE_JSON_NS" != none ]] ||
  cannot_run "no mount namespace can be made here (unshare), for a /dev with /dev/serial"
mkdir "$E2E_DIR/dev"
private_dev "$E2E_DIR/dev" 2>"$E2E_DIR/dev.log" ||
  cannot_run "no /dev of the test's own could be mounted: $(cat "$E2E_DIR/dev.log")"

e2e_sims standard silent ccid-escape ccid-8bit standard standard \
  "--hang-up-after 1 standard" slow-card urc-before
answering="${SIM_PORTS[0]}"
silent="${SIM_PORTS[1]}"
escape="${SIM_PORTS[2]}"
eightbit="${SIM_PORTS[3]}"
held="${SIM_PORTS[4]}"
linked="${SIM_PORTS[5]}"
gone="${SIM_PORTS[6]}"
slow="${SIM_PORTS[7]}"
urc="${SIM_PORTS[8]}"
missing="ttyUSB9$$"
[[ ! -e "/dev/$missing" ]] || die "/dev/$missing exists here"

# udev's links to the last modem, and one more link that SMSPROBE_PORTS
# names it by (a long name, listed as the device it leads to).
by_id="/dev/serial/by-id/usb-Quellmar_EC25_0123456789-if02-port0"
by_path="/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.2-port0"
mkdir -p /dev/serial/by-id /dev/serial/by-path
ln -s "../../$linked" "$by_id"
ln -s "../../$linked" "$by_path"
alias_link="/dev/shm/smsprobe-e2e-$$-usb-Quellmar_EC25-if02-port0"
ln -s "../$linked" "$alias_link"

# The holder: flock(1) keeps the lock itself (-o: its command does not).
setsid flock -o "/dev/$held" sleep 1000 </dev/null >/dev/null 2>&1 &
holder="$!"
e2e_at_exit "kill -KILL -- -$holder"
for ((i = 0; i < 100; i++)); do
  grep -q " $holder " /proc/locks && break
  sleep 0.1
done
grep -q " $holder " /proc/locks || die "flock did not take /dev/$held"

# Standard input: a FIFO held open for reading and writing, that nobody
# writes to: open and silent for as long as the script runs.
mkfifo "$E2E_DIR/stdin"
exec 7<>"$E2E_DIR/stdin"

# run_json PORTS OUT ERR [ENV...]: one run of --json, bounded in time; its
# status in RUN_RC.
run_json() {
  local ports="$1" out="$2" err="$3"
  shift 3
  RUN_RC=0
  env -i PATH="$PATH" LC_ALL=C.UTF-8 SMSPROBE_PORTS="$ports" "$@" \
    timeout 120 setsid -w "$SMSPROBE_BIN" --json <&7 >"$out" 2>"$err" || RUN_RC=$?
}

# The checker: the document of OUT, each record field by field against what
# the script expects of each port (a JSON list, in the table's order).
cat >"$E2E_DIR/check.py" <<'PY'
import json, sys
doc_file, want_file, version = sys.argv[1:4]
raw = open(doc_file, "rb").read()
fails = []
try:
    raw.decode("ascii")
except UnicodeDecodeError as e:
    fails.append("not ASCII: %s" % e)
doc = json.loads(raw)
want = json.load(open(want_file))
if list(doc) != ["tool", "version", "ports"]:
    fails.append("keys %s" % list(doc))
if doc.get("tool") != "smsprobe" or doc.get("version") != version:
    fails.append("tool %r, version %r" % (doc.get("tool"), doc.get("version")))
keys = ["name", "device", "description", "state", "rate", "at", "iccid",
        "card", "signal", "csq", "dbm", "reason", "holders", "lasting_names",
        "usb"]
ports = doc.get("ports", [])
if len(ports) != len(want):
    fails.append("%d records, %d expected" % (len(ports), len(want)))
def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)
for record, expected in zip(ports, want):
    name = expected["name"]
    if list(record) != keys:
        fails.append("%s: keys %s" % (name, list(record)))
    for key, value in expected.items():
        got = record.get(key)
        if key == "reason" and isinstance(value, dict) and "text_has" in value:
            ok = (isinstance(got, dict) and got.get("code") == value["code"]
                  and value["text_has"] in got.get("text", ""))
        elif key == "holders" and value == "flock":
            ok = (isinstance(got, list) and len(got) == 1 and
                  got[0].get("command") == "flock" and
                  isinstance(got[0].get("pid"), int))
        else:
            ok = got == value
        if not ok:
            fails.append("%s: %s is %r, expected %r" % (name, key, got, value))
    for text in strings(record):
        if any(ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0 for c in text):
            fails.append("%s: a control character in %r" % (name, text))
for f in fails:
    print(f)
sys.exit(1 if fails else 0)
PY

NOT_READ='\u672a\u8bfb\u5361'
NO_SIGNAL='\u65e0\u4fe1\u53f7'
answered() {  # NAME ICCID CARD [LASTING_NAMES]
  printf '{"name": "%s", "device": "/dev/%s",
    "description": null, "state": "answered", "rate": 9600,
    "at": true, "iccid": %s, "card": "%s", "signal": ": 17,99",
    "csq": {"rssi": 17, "ber": 99}, "dbm": -79, "reason": null,
    "holders": [], "lasting_names": [%s], "usb": null}' \
    "$1" "$1" "$2" "$3" "${4:-}"
}
no_answer() {
  printf '{"name": "%s", "device": "/dev/%s",
    "description": null, "state": "no-answer",
    "rate": 115200, "at": false, "iccid": null, "card": "%s", "signal": "%s",
    "csq": null, "dbm": null, "reason": null, "holders": [],
    "lasting_names": [], "usb": null}' "$1" "$1" "$NOT_READ" "$NO_SIGNAL"
}
# A modem that hangs up after its AT answer: its row as the table shows it,
# and what happened told in its record, since standard error stays empty.
gone_away() {
  printf '{"name": "%s", "device": "/dev/%s",
    "description": null, "state": "answered", "rate": 9600,
    "at": true, "iccid": null, "card": "%s", "signal": "%s", "csq": null,
    "dbm": null, "reason": {"code": "went-away",
    "text_has": "went away during its probe"}, "holders": [],
    "lasting_names": [], "usb": null}' "$1" "$1" "$NOT_READ" "$NO_SIGNAL"
}
unavailable() {  # NAME CODE TEXT HOLDERS
  printf '{"name": "%s", "device": "/dev/%s",
    "description": null, "state": "unavailable",
    "rate": null, "at": false, "iccid": null, "card": null, "signal": null,
    "csq": null, "dbm": null, "reason": {"code": "%s", "text_has": "%s"},
    "holders": %s, "lasting_names": [], "usb": null}' "$1" "$1" "$2" "$3" "$4"
}

# The whole scan: every kind of port, the linked one named by its alias, the
# one that hangs up last. The slow card's cell is the part of its number that
# came, and that is no ICCID; the unsolicited lines are neither card nor
# signal.
list="$answering,$silent,$escape,$eightbit,$slow,$urc,$missing,$held,$alias_link,$gone"
{
  echo "["
  answered "$answering" '"89860012345678901234"' "$CARD"; echo ","
  no_answer "$silent"; echo ","
  answered "$escape" null ': 8986?[2J???0012345678'; echo ","
  answered "$eightbit" null ': 8986??(???00123456789'; echo ","
  answered "$slow" null ': 8986001234'; echo ","
  answered "$urc" '"89860012345678901234"' "$CARD"; echo ","
  unavailable "$missing" missing "no such device" "[]"; echo ","
  unavailable "$held" held "in use by flock (pid $holder)" '"flock"'; echo ","
  answered "$linked" '"89860012345678901234"' "$CARD" "\"$by_id\", \"$by_path\""
  echo ","
  gone_away "$gone"
  echo "]"
} >"$E2E_DIR/want.all"

run_json "$list" "$E2E_DIR/out.all" "$E2E_DIR/err.all"
check "every kind of port: status $STATUS_DONE, a modem answered (was $RUN_RC)" "$E2E_DIR/err.all" \
  test "$RUN_RC" = "$STATUS_DONE"
check "every kind of port: standard error is empty" "$E2E_DIR/err.all" \
  test ! -s "$E2E_DIR/err.all"
check "every kind of port: each record, field by field" "$E2E_DIR/out.all" \
  python3 "$E2E_DIR/check.py" "$E2E_DIR/out.all" "$E2E_DIR/want.all" "$SMSPROBE_VERSION"
check "the holder got none of the modem's bytes, and still holds the port" "" \
  grep -q " $holder " /proc/locks

# The same bytes without the converter (the raw bytes the core prints).
run_json "$answering,$missing" "$E2E_DIR/out.raw" "$E2E_DIR/err.raw" SMSPROBE_NO_CONVERT=1
run_json "$answering,$missing" "$E2E_DIR/out.conv" "$E2E_DIR/err.conv"
check_same "the document is the same through the converter and without it" \
  "$E2E_DIR/out.raw" "$E2E_DIR/out.conv"

# No modem answers: status 1, the records all the same; a name out of /dev
# is never opened and has no device.
{
  echo "["
  no_answer "$silent"; echo ","
  unavailable "$missing" missing "no such device" "[]"; echo ","
  printf '{"name": "../x", "device": null, "state": "unavailable",
    "reason": {"code": "not-below-dev", "text_has": "not a name below /dev"}}'
  echo "]"
} >"$E2E_DIR/want.none"
run_json "$silent,$missing,../x" "$E2E_DIR/out.none" "$E2E_DIR/err.none"
check "no modem answered: status $STATUS_NONE_ANSWERED (was $RUN_RC)" "$E2E_DIR/err.none" test "$RUN_RC" = "$STATUS_NONE_ANSWERED"
check "no modem answered: standard error is empty" "$E2E_DIR/err.none" \
  test ! -s "$E2E_DIR/err.none"
check "no modem answered: each record, field by field" "$E2E_DIR/out.none" \
  python3 "$E2E_DIR/check.py" "$E2E_DIR/out.none" "$E2E_DIR/want.none" "$SMSPROBE_VERSION"

# Every name gets its record and its reason: a port listed twice (the
# second record with a reason of its own, in the very words standard error
# gives it without --json), paths out of /dev that fit a record (a
# directory, /dev/ itself, a link to nothing, as a pty's link is once its
# pty has gone), and names with repeated slashes, which are one slash.
short="$(mktemp -d /tmp/XXXXXX)"  # a short path: a record holds 15 bytes
e2e_at_exit "rm -rf '$short'"
ln -s nothing-here "$short/g"
twice_words='already open in this program: the port is listed twice'
out_of_dev() {  # NAME CODE TEXT
  printf '{"name": "%s", "device": null, "state": "unavailable", "rate": null,
    "at": false, "reason": {"code": "%s", "text": "%s"}, "holders": []}' \
    "$1" "$2" "$3"
}
{
  echo "["
  answered "$answering" '"89860012345678901234"' "$CARD"; echo ","
  printf '{"name": "%s", "device": "/dev/%s",
    "description": null, "state": "unavailable",
    "reason": {"code": "listed-twice", "text": "%s"}, "holders": []}' \
    "$answering" "$answering" "$twice_words"; echo ","
  out_of_dev /tmp not-below-dev 'not a name below /dev'; echo ","
  out_of_dev /dev/ not-below-dev 'not a name below /dev'; echo ","
  no_answer "$silent"; echo ","
  answered "$eightbit" null ': 8986??(???00123456789'; echo ","
  out_of_dev "$short/g" missing 'a link to nothing'
  echo "]"
} >"$E2E_DIR/want.names"
run_json "$answering,$answering,/tmp,/dev/,//dev/$silent,${eightbit/\//\/\/},$short/g" \
  "$E2E_DIR/out.names" "$E2E_DIR/err.names"
check "every name: status $STATUS_DONE (was $RUN_RC)" "$E2E_DIR/err.names" test "$RUN_RC" = "$STATUS_DONE"
check "every name: standard error is empty" "$E2E_DIR/err.names" \
  test ! -s "$E2E_DIR/err.names"
check "every name: its record and its reason" "$E2E_DIR/out.names" \
  python3 "$E2E_DIR/check.py" "$E2E_DIR/out.names" "$E2E_DIR/want.names" "$SMSPROBE_VERSION"
rc=0
env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 \
  SMSPROBE_PORTS="$answering,$answering" \
  timeout 120 setsid -w "$SMSPROBE_BIN" <&7 >/dev/null 2>"$E2E_DIR/err.twice" || rc=$?
printf 'smsprobe: /dev/%s: %s\n' "$answering" "$twice_words" >"$E2E_DIR/want.twice"
check_same "listed twice, the table: the same words on standard error" \
  "$E2E_DIR/want.twice" "$E2E_DIR/err.twice"

# On a terminal (script(1) gives the run one; its input the silent FIFO):
# no key is read, the run ends by itself with the same document.
rc=0
env -i PATH="$PATH" LC_ALL=C.UTF-8 SMSPROBE_PORTS="$answering,$missing" \
  timeout 120 script -qec "'$SMSPROBE_BIN' --json" /dev/null <&7 \
  >"$E2E_DIR/out.tty" 2>"$E2E_DIR/err.tty" || rc=$?
tr -d '\r' <"$E2E_DIR/out.tty" >"$E2E_DIR/out.tty.lf"
check "on a terminal: no key read, the run ended with status $STATUS_DONE (was $rc)" \
  "$E2E_DIR/err.tty" test "$rc" = "$STATUS_DONE"
check_same "on a terminal: the same document" "$E2E_DIR/out.conv" "$E2E_DIR/out.tty.lf"

# Standard output on /dev/full: the message, status 3, the port put back.
stty -F "/dev/$answering" -g >"$E2E_DIR/stty.before"
for mode in table json; do
  args=()
  [[ "$mode" == json ]] && args=(--json)
  rc=0
  env -i PATH="$PATH" LC_ALL=C.UTF-8 SMSPROBE_PORTS="$answering" \
    timeout 120 setsid -w "$SMSPROBE_BIN" "${args[@]}" <&7 >/dev/full \
    2>"$E2E_DIR/err.full.$mode" || rc=$?
  printf 'smsprobe: write error: No space left on device\n' >"$E2E_DIR/want.full"
  check "/dev/full, $mode: status $STATUS_WRITE_ERROR (was $rc)" "$E2E_DIR/err.full.$mode" test "$rc" = "$STATUS_WRITE_ERROR"
  check_same "/dev/full, $mode: the write error on standard error" \
    "$E2E_DIR/want.full" "$E2E_DIR/err.full.$mode"
  stty -F "/dev/$answering" -g >"$E2E_DIR/stty.after.$mode"
  check_same "/dev/full, $mode: the port's settings put back" \
    "$E2E_DIR/stty.before" "$E2E_DIR/stty.after.$mode"
done

e2e_done
