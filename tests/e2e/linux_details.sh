# --details end to end: simulated modems of every new persona on
# pseudo-terminals (six makers' modems, each with its quirk: a card read only
# by AT+QCCID, by AT+CICCID, by Huawei's AT^ICCID? in the card's digit order,
# only by AT+CRSM; an LTE-only modem; AT+COPS? answered after two seconds; a
# SIM locked by its PIN), with the standard modem, one without a SIM, a
# silent one and a name with no device. The table is byte for byte the one
# of the scan without the option, one after another and at once; after it,
# each answering port's block, to the byte, with and without the output
# converter; standard error the same as without the option (a late answer is
# no port that stopped answering); --json --details read back with python3's
# json, each record's details field by field and every other key as without
# the option; at once, the same document.
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/details.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" python3 setsid timeout

PERSONAS=("${DETAILS_PERSONAS[@]}")
e2e_sims "${PERSONAS[@]}"
PORTS=("${SIM_PORTS[@]}")
missing="ttyUSB9$$"
[[ ! -e "/dev/$missing" ]] || die "/dev/$missing exists here"
list="$(IFS=,; echo "${PORTS[*]},$missing")"

# scan OUT ERR [ARGS...]: one scan without a terminal, GBK as printed.
scan() {
  local out="$1" err="$2"
  shift 2
  SCAN_RC=0
  env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$list" \
    timeout 120 setsid -w "$SMSPROBE_BIN" "$@" </dev/null >"$out" 2>"$err" ||
    SCAN_RC=$?
}

for i in "${!PERSONAS[@]}"; do
  details_block "${PERSONAS[$i]}" "$DEVICE_PREFIX${PORTS[$i]}"
done >"$E2E_DIR/blocks.want"

# after_table TABLE OUT REST: OUT begins with TABLE's bytes; the rest in REST.
after_table() {
  local size
  size="$(stat -c %s "$1")"
  cmp -s -n "$size" "$1" "$2" && tail -c +"$((size + 1))" "$2" >"$3"
}

scan "$E2E_DIR/plain.out" "$E2E_DIR/plain.err"
check "without the option: status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/plain.err" test "$SCAN_RC" = "$STATUS_DONE"
scan "$E2E_DIR/details.out" "$E2E_DIR/details.err" --details
check "-d: status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/details.err" test "$SCAN_RC" = "$STATUS_DONE"
if gate "-d: the table is the one without the option, byte for byte" "$E2E_DIR/details.out" \
  after_table "$E2E_DIR/plain.out" "$E2E_DIR/details.out" "$E2E_DIR/details.rest"; then
  check_same "-d: after the table, each answering port's block" \
    "$E2E_DIR/blocks.want" "$E2E_DIR/details.rest"
fi
check_same "-d: standard error as without the option" "$E2E_DIR/plain.err" "$E2E_DIR/details.err"

scan "$E2E_DIR/parallel.out" "$E2E_DIR/parallel.err" -d -p
check_same "-d -p: the same bytes as -d one after another" \
  "$E2E_DIR/details.out" "$E2E_DIR/parallel.out"
check_same "-d -p: standard error as without the option" "$E2E_DIR/plain.err" "$E2E_DIR/parallel.err"

# Through the converter (a UTF-8 locale): the blocks are ASCII, unchanged.
rc=0
env -i PATH="$PATH" LC_ALL=C.UTF-8 SMSPROBE_PORTS="$list" \
  timeout 120 setsid -w "$SMSPROBE_BIN" -p </dev/null >"$E2E_DIR/conv.plain" 2>/dev/null || rc=$?
env -i PATH="$PATH" LC_ALL=C.UTF-8 SMSPROBE_PORTS="$list" \
  timeout 120 setsid -w "$SMSPROBE_BIN" -p -d </dev/null >"$E2E_DIR/conv.out" 2>/dev/null || rc=$?
check "through the converter: both runs ended with status $STATUS_DONE (was $rc)" "" test "$rc" = "$STATUS_DONE"
if gate "through the converter: the table is the same" "$E2E_DIR/conv.out" \
  after_table "$E2E_DIR/conv.plain" "$E2E_DIR/conv.out" "$E2E_DIR/conv.rest"; then
  check_same "through the converter: the same blocks" "$E2E_DIR/blocks.want" "$E2E_DIR/conv.rest"
fi

# --json --details, read back: every record as without the option, and its
# details field by field.
{
  echo "["
  for persona in "${PERSONAS[@]}"; do details_record "$persona"; echo ","; done
  echo "null"  # the missing port
  echo "]"
} >"$E2E_DIR/want.json"
scan "$E2E_DIR/plain.json" "$E2E_DIR/plain.json.err" --json
scan "$E2E_DIR/details.json" "$E2E_DIR/details.json.err" --json --details
check "--json -d: status $STATUS_DONE (was $SCAN_RC)" "$E2E_DIR/details.json.err" test "$SCAN_RC" = "$STATUS_DONE"
check "--json -d: standard error is empty" "$E2E_DIR/details.json.err" \
  test ! -s "$E2E_DIR/details.json.err"
check "--json -d: each record as without -d, its details field by field" \
  "$E2E_DIR/details.json" python3 "$DETAILS_CHECK" "$E2E_DIR/plain.json" \
  "$E2E_DIR/details.json" "$E2E_DIR/want.json"
scan "$E2E_DIR/parallel.json" "$E2E_DIR/parallel.json.err" -p --json -d
check_same "--json -d -p: the same document" "$E2E_DIR/details.json" "$E2E_DIR/parallel.json"

e2e_done
