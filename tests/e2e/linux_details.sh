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
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" python3 setsid timeout

PERSONAS=(standard ec25 sim7600 me909s sara-r410m le910c1 mc7455 sim800-pin
  no-sim silent)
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

# The blocks, written out here on their own: a port's name, then its lines.
line() { printf '  %-11s%s\n' "$1" "$2"; }
block() {  # PERSONA DEVICE
  printf '%s\n' "$2"
  case "$1" in
    standard | no-sim)
      line maker: modem_sim; line model: standard; line firmware: 1.0.0
      line IMEI: 356938035643809 ;;
    ec25)
      line maker: Quectel; line model: EC25; line firmware: EC25EFAR06A06M4G
      line IMEI: 866758041234564; line IMSI: 460023209178650 ;;
    sim7600)
      line maker: 'SIMCOM INCORPORATED'; line model: SIMCOM_SIM7600E-H
      line firmware: LE20B04SIM7600M22; line IMEI: 867584030123454
      line IMSI: 460013187601023 ;;
    me909s)
      line maker: 'Huawei Technologies Co., Ltd.'; line model: ME909s-821
      line firmware: 11.617.01.00.00; line IMEI: 867223020069589
      line IMSI: 460011876543210 ;;
    sara-r410m)
      line maker: u-blox; line model: SARA-R410M-02B
      line firmware: 'L0.0.00.00.05.06 [Feb 03 2018 13:00:41]'
      line IMEI: 004999010640000; line IMSI: 222107701772423 ;;
    le910c1)
      line maker: Telit; line model: LE910C1-EU; line firmware: 25.30.226
      line IMEI: 354411100123455; line IMSI: 222013456789012 ;;
    mc7455)
      line maker: 'Sierra Wireless, Incorporated'; line model: MC7455
      line firmware: 'SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 23:40:44'
      line IMEI: 359072060000003; line IMSI: 310410123456789 ;;
    sim800-pin)
      line maker: SIMCOM_Ltd; line model: SIMCOM_SIM800
      line firmware: 1418B04SIM800C24; line IMEI: 868100012345673 ;;
  esac
  case "$1" in
    standard)
      line IMSI: 460001234567890; line SIM: ready
      line CREG: 'home network'; line CEREG: 'home network'
      line operator: 'CHINA MOBILE' ;;
    no-sim)
      line IMSI: 'not given'; line SIM: 'not inserted'
      line CREG: 'not registered'; line CEREG: 'not registered'
      line operator: 'not given' ;;
    ec25)
      line SIM: ready; line CREG: 'home network'
      line CEREG: 'home network (area D5C8, cell 0BA3F201)'
      line operator: 'CHINA MOBILE'
      line card: '89860025128306012478, from AT+QCCID' ;;
    sim7600)
      line SIM: ready; line CREG: 'home network'; line CEREG: 'home network'
      line operator: 46001
      line card: '89860318760102393516, from AT+CICCID' ;;
    me909s)
      line SIM: ready
      line CREG: 'home network (area 2540, cell 06B3A8A1)'
      line CEREG: 'home network (area 2540, cell 06B3A8A1)'
      line operator: CHN-UNICOM
      line card: '89860011876543210983, from AT^ICCID?' ;;
    sara-r410m)
      line SIM: ready; line CREG: 'not registered'
      line CEREG: 'home network (area 0001, cell 01A2D001)'
      line operator: 'vodafone IT' ;;
    le910c1)
      line SIM: ready; line CREG: 'home network'; line CEREG: 'home network'
      line operator: 'I TIM'
      line card: '89390100002452301868, from AT+ICCID' ;;
    mc7455)
      line SIM: ready; line CREG: 'home network'; line CEREG: 'home network'
      line operator: 'AT&T'
      line card: '89014103211118510720, from AT+CRSM=176,12258,0,0,10' ;;
    sim800-pin)
      line IMSI: 'not given'
      line SIM: 'PIN needed: the SIM waits for its PIN, and smsprobe sends none'
      line CREG: 'not registered'; line CEREG: 'not given'
      line operator: 'not given' ;;
  esac
  printf '\n'
}
for i in "${!PERSONAS[@]}"; do
  [[ "${PERSONAS[$i]}" == silent ]] || block "${PERSONAS[$i]}" "\\\\.\\${PORTS[$i]}"
done >"$E2E_DIR/blocks.want"

# after_table TABLE OUT REST: OUT begins with TABLE's bytes; the rest in REST.
after_table() {
  local size
  size="$(stat -c %s "$1")"
  cmp -s -n "$size" "$1" "$2" && tail -c +"$((size + 1))" "$2" >"$3"
}

scan "$E2E_DIR/plain.out" "$E2E_DIR/plain.err"
check "without the option: status 0 (was $SCAN_RC)" "$E2E_DIR/plain.err" test "$SCAN_RC" = 0
scan "$E2E_DIR/details.out" "$E2E_DIR/details.err" --details
check "-d: status 0 (was $SCAN_RC)" "$E2E_DIR/details.err" test "$SCAN_RC" = 0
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
check "through the converter: both runs ended with status 0 (was $rc)" "" test "$rc" = 0
if gate "through the converter: the table is the same" "$E2E_DIR/conv.out" \
  after_table "$E2E_DIR/conv.plain" "$E2E_DIR/conv.out" "$E2E_DIR/conv.rest"; then
  check_same "through the converter: the same blocks" "$E2E_DIR/blocks.want" "$E2E_DIR/conv.rest"
fi

# --json --details, read back: every record as without the option, and its
# details field by field.
cat >"$E2E_DIR/check.py" <<'PY'
import json, sys
plain_file, doc_file, want_file = sys.argv[1:4]
fails = []
raw = open(doc_file, "rb").read()
try:
    raw.decode("ascii")
except UnicodeDecodeError as e:
    fails.append("not ASCII: %s" % e)
doc = json.loads(raw)
plain = json.load(open(plain_file))
want = json.load(open(want_file))
keys = ["manufacturer", "model", "revision", "imei", "imsi", "sim", "creg",
        "cereg", "operator", "iccid"]
ports, plain_ports = doc.get("ports", []), plain.get("ports", [])
if len(ports) != len(want) or len(plain_ports) != len(want):
    fails.append("%d and %d records, %d expected" %
                 (len(ports), len(plain_ports), len(want)))
for record, without, expected in zip(ports, plain_ports, want):
    name = record.get("name")
    if list(record) != list(without) + ["details"]:
        fails.append("%s: keys %s" % (name, list(record)))
    for key in without:
        if record.get(key) != without[key]:
            fails.append("%s: %s is %r, without --details %r" %
                         (name, key, record.get(key), without[key]))
    got = record.get("details")
    if expected is None or got is None:
        if got != expected:
            fails.append("%s: details %r, expected %r" % (name, got, expected))
        continue
    if list(got) != keys:
        fails.append("%s: details' keys %s" % (name, list(got)))
    for key in keys:
        if got.get(key) != expected.get(key):
            fails.append("%s: details.%s is %r, expected %r" %
                         (name, key, got.get(key), expected.get(key)))
for f in fails:
    print(f)
sys.exit(1 if fails else 0)
PY
reg() {  # STATE [LAC CI]
  if [[ -z "$1" ]]; then printf 'null'; return; fi
  printf '{"state": "%s", "lac": %s, "ci": %s}' "$1" "${2:-null}" "${3:-null}"
}
found() {  # VALUE COMMAND
  if [[ -z "$1" ]]; then printf 'null'; return; fi
  printf '{"value": "%s", "command": "%s"}' "$1" "$2"
}
text() { if [[ -z "$1" ]]; then printf 'null'; else printf '"%s"' "$1"; fi; }
details() {  # MAKER MODEL REVISION IMEI IMSI SIM CREG CEREG OPERATOR ICCID
  printf '{"manufacturer": %s, "model": %s, "revision": %s, "imei": %s,
    "imsi": %s, "sim": %s, "creg": %s, "cereg": %s, "operator": %s,
    "iccid": %s}' "$(text "$1")" "$(text "$2")" "$(text "$3")" "$(text "$4")" \
    "$(text "$5")" "$(text "$6")" "$7" "$8" "$9" "${10}"
}
home="$(reg home)"
cops() { found "$1" 'AT+COPS?'; }
{
  echo "["
  details modem_sim standard 1.0.0 356938035643809 460001234567890 ready \
    "$home" "$home" "$(cops 'CHINA MOBILE')" \
    "$(found 89860012345678901234 AT+CCID)"; echo ","
  details Quectel EC25 EC25EFAR06A06M4G 866758041234564 460023209178650 ready \
    "$home" "$(reg home '"D5C8"' '"0BA3F201"')" "$(cops 'CHINA MOBILE')" \
    "$(found 89860025128306012478 AT+QCCID)"; echo ","
  details 'SIMCOM INCORPORATED' SIMCOM_SIM7600E-H LE20B04SIM7600M22 \
    867584030123454 460013187601023 ready "$home" "$home" "$(cops 46001)" \
    "$(found 89860318760102393516 AT+CICCID)"; echo ","
  details 'Huawei Technologies Co., Ltd.' ME909s-821 11.617.01.00.00 \
    867223020069589 460011876543210 ready "$(reg home '"2540"' '"06B3A8A1"')" \
    "$(reg home '"2540"' '"06B3A8A1"')" "$(cops CHN-UNICOM)" \
    "$(found 89860011876543210983 'AT^ICCID?')"; echo ","
  details u-blox SARA-R410M-02B 'L0.0.00.00.05.06 [Feb 03 2018 13:00:41]' \
    004999010640000 222107701772423 ready "$(reg not-registered)" \
    "$(reg home '"0001"' '"01A2D001"')" "$(cops 'vodafone IT')" \
    "$(found 8939107800023416395 AT+CCID)"; echo ","
  details Telit LE910C1-EU 25.30.226 354411100123455 222013456789012 ready \
    "$home" "$home" "$(cops 'I TIM')" "$(found 89390100002452301868 AT+ICCID)"
  echo ","
  details 'Sierra Wireless, Incorporated' MC7455 \
    'SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 23:40:44' \
    359072060000003 310410123456789 ready "$home" "$home" "$(cops 'AT&T')" \
    "$(found 89014103211118510720 'AT+CRSM=176,12258,0,0,10')"; echo ","
  details SIMCOM_Ltd SIMCOM_SIM800 1418B04SIM800C24 868100012345673 '' \
    pin-needed "$(reg not-registered)" null null \
    "$(found 89860117851014783481 AT+CCID)"; echo ","
  details modem_sim standard 1.0.0 356938035643809 '' not-inserted \
    "$(reg not-registered)" "$(reg not-registered)" null null; echo ","
  echo "null,"  # silent: nothing asked
  echo "null"   # the missing port
  echo "]"
} >"$E2E_DIR/want.json"

scan "$E2E_DIR/plain.json" "$E2E_DIR/plain.json.err" --json
scan "$E2E_DIR/details.json" "$E2E_DIR/details.json.err" --json --details
check "--json -d: status 0 (was $SCAN_RC)" "$E2E_DIR/details.json.err" test "$SCAN_RC" = 0
check "--json -d: standard error is empty" "$E2E_DIR/details.json.err" \
  test ! -s "$E2E_DIR/details.json.err"
check "--json -d: each record as without -d, its details field by field" \
  "$E2E_DIR/details.json" python3 "$E2E_DIR/check.py" "$E2E_DIR/plain.json" \
  "$E2E_DIR/details.json" "$E2E_DIR/want.json"
scan "$E2E_DIR/parallel.json" "$E2E_DIR/parallel.json.err" -p --json -d
check_same "--json -d -p: the same document" "$E2E_DIR/details.json" "$E2E_DIR/parallel.json"

e2e_done
