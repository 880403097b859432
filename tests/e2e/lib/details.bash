# What --details gives for each persona the end-to-end scripts probe
# (linux_details.sh, windows_wine_details.sh), written out here on their own:
# the person's block and the JSON record's "details". Sourced after
# common.bash.

# The personas, in the order the scripts list their ports: the six makers'
# modems with their quirks, the standard one, one without a SIM, a silent one.
DETAILS_PERSONAS=(standard ec25 sim7600 me909s sara-r410m le910c1 mc7455
  sim800-pin no-sim silent)

# details_block PERSONA DEVICE: that port's block (LF-ended lines), nothing
# for a modem that does not answer AT.
details_line() { printf '  %-11s%s\n' "$1" "$2"; }
details_block() {
  local l=details_line
  [[ "$1" == silent ]] && return 0
  printf '%s\n' "$2"
  case "$1" in
    standard | no-sim)
      $l maker: modem_sim; $l model: standard; $l firmware: 1.0.0
      $l IMEI: 356938035643809 ;;
    ec25)
      $l maker: Quectel; $l model: EC25; $l firmware: EC25EFAR06A06M4G
      $l IMEI: 866758041234564; $l IMSI: 460023209178650 ;;
    sim7600)
      $l maker: 'SIMCOM INCORPORATED'; $l model: SIMCOM_SIM7600E-H
      $l firmware: LE20B04SIM7600M22; $l IMEI: 867584030123454
      $l IMSI: 460013187601023 ;;
    me909s)
      $l maker: 'Huawei Technologies Co., Ltd.'; $l model: ME909s-821
      $l firmware: 11.617.01.00.00; $l IMEI: 867223020069589
      $l IMSI: 460011876543210 ;;
    sara-r410m)
      $l maker: u-blox; $l model: SARA-R410M-02B
      $l firmware: 'L0.0.00.00.05.06 [Feb 03 2018 13:00:41]'
      $l IMEI: 004999010640000; $l IMSI: 222107701772423 ;;
    le910c1)
      $l maker: Telit; $l model: LE910C1-EU; $l firmware: 25.30.226
      $l IMEI: 354411100123455; $l IMSI: 222013456789012 ;;
    mc7455)
      $l maker: 'Sierra Wireless, Incorporated'; $l model: MC7455
      $l firmware: 'SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 23:40:44'
      $l IMEI: 359072060000003; $l IMSI: 310410123456789 ;;
    sim800-pin)
      $l maker: SIMCOM_Ltd; $l model: SIMCOM_SIM800
      $l firmware: 1418B04SIM800C24; $l IMEI: 868100012345673 ;;
    *) die "no expected block for persona $1" ;;
  esac
  case "$1" in
    standard)
      $l IMSI: 460001234567890; $l SIM: ready
      $l CREG: 'home network'; $l CEREG: 'home network'
      $l operator: 'CHINA MOBILE' ;;
    no-sim)
      $l IMSI: 'not given'; $l SIM: 'not inserted'
      $l CREG: 'not registered'; $l CEREG: 'not registered'
      $l operator: 'not given' ;;
    ec25)
      $l SIM: ready; $l CREG: 'home network'
      $l CEREG: 'home network (area D5C8, cell 0BA3F201)'
      $l operator: 'CHINA MOBILE'
      $l card: '89860025128306012478, from AT+QCCID' ;;
    sim7600)
      $l SIM: ready; $l CREG: 'home network'; $l CEREG: 'home network'
      $l operator: 46001
      $l card: '89860318760102393516, from AT+CICCID' ;;
    me909s)
      $l SIM: ready
      $l CREG: 'home network (area 2540, cell 06B3A8A1)'
      $l CEREG: 'home network (area 2540, cell 06B3A8A1)'
      $l operator: CHN-UNICOM
      $l card: '89860011876543210983, from AT^ICCID?' ;;
    sara-r410m)
      $l SIM: ready; $l CREG: 'not registered'
      $l CEREG: 'home network (area 0001, cell 01A2D001)'
      $l operator: 'vodafone IT' ;;
    le910c1)
      $l SIM: ready; $l CREG: 'home network'; $l CEREG: 'home network'
      $l operator: 'I TIM'
      $l card: '89390100002452301868, from AT+ICCID' ;;
    mc7455)
      $l SIM: ready; $l CREG: 'home network'; $l CEREG: 'home network'
      $l operator: 'AT&T'
      $l card: '89014103211118510720, from AT+CRSM=176,12258,0,0,10' ;;
    sim800-pin)
      $l IMSI: 'not given'
      $l SIM: 'PIN needed: the SIM waits for its PIN, and smsprobe sends none'
      $l CREG: 'not registered'; $l CEREG: 'not given'
      $l operator: 'not given' ;;
  esac
  printf '\n'
}

# details_record PERSONA: the "details" value of that port's JSON record.
details_reg() {  # STATE [LAC CI], the area and cell as JSON strings
  if [[ -z "$1" ]]; then printf 'null'; return; fi
  printf '{"state": "%s", "lac": %s, "ci": %s}' "$1" "${2:-null}" "${3:-null}"
}
details_found() {  # VALUE COMMAND
  if [[ -z "$1" ]]; then printf 'null'; return; fi
  printf '{"value": "%s", "command": "%s"}' "$1" "$2"
}
details_text() { if [[ -z "$1" ]]; then printf 'null'; else printf '"%s"' "$1"; fi; }
details_object() {  # MAKER MODEL REVISION IMEI IMSI SIM CREG CEREG OPERATOR ICCID
  local t=details_text
  printf '{"manufacturer": %s, "model": %s, "revision": %s, "imei": %s,
    "imsi": %s, "sim": %s, "creg": %s, "cereg": %s, "operator": %s,
    "iccid": %s}' "$($t "$1")" "$($t "$2")" "$($t "$3")" "$($t "$4")" \
    "$($t "$5")" "$($t "$6")" "$7" "$8" "$9" "${10}"
}
details_record() {
  local home cops='AT+COPS?'
  home="$(details_reg home)"
  case "$1" in
    standard)
      details_object modem_sim standard 1.0.0 356938035643809 460001234567890 \
        ready "$home" "$home" "$(details_found 'CHINA MOBILE' "$cops")" \
        "$(details_found 89860012345678901234 AT+CCID)" ;;
    ec25)
      details_object Quectel EC25 EC25EFAR06A06M4G 866758041234564 \
        460023209178650 ready "$home" \
        "$(details_reg home '"D5C8"' '"0BA3F201"')" \
        "$(details_found 'CHINA MOBILE' "$cops")" \
        "$(details_found 89860025128306012478 AT+QCCID)" ;;
    sim7600)
      details_object 'SIMCOM INCORPORATED' SIMCOM_SIM7600E-H LE20B04SIM7600M22 \
        867584030123454 460013187601023 ready "$home" "$home" \
        "$(details_found 46001 "$cops")" \
        "$(details_found 89860318760102393516 AT+CICCID)" ;;
    me909s)
      details_object 'Huawei Technologies Co., Ltd.' ME909s-821 11.617.01.00.00 \
        867223020069589 460011876543210 ready \
        "$(details_reg home '"2540"' '"06B3A8A1"')" \
        "$(details_reg home '"2540"' '"06B3A8A1"')" \
        "$(details_found CHN-UNICOM "$cops")" \
        "$(details_found 89860011876543210983 'AT^ICCID?')" ;;
    sara-r410m)
      details_object u-blox SARA-R410M-02B \
        'L0.0.00.00.05.06 [Feb 03 2018 13:00:41]' 004999010640000 \
        222107701772423 ready "$(details_reg not-registered)" \
        "$(details_reg home '"0001"' '"01A2D001"')" \
        "$(details_found 'vodafone IT' "$cops")" \
        "$(details_found 8939107800023416395 AT+CCID)" ;;
    le910c1)
      details_object Telit LE910C1-EU 25.30.226 354411100123455 \
        222013456789012 ready "$home" "$home" "$(details_found 'I TIM' "$cops")" \
        "$(details_found 89390100002452301868 AT+ICCID)" ;;
    mc7455)
      details_object 'Sierra Wireless, Incorporated' MC7455 \
        'SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 23:40:44' \
        359072060000003 310410123456789 ready "$home" "$home" \
        "$(details_found 'AT&T' "$cops")" \
        "$(details_found 89014103211118510720 'AT+CRSM=176,12258,0,0,10')" ;;
    sim800-pin)
      details_object SIMCOM_Ltd SIMCOM_SIM800 1418B04SIM800C24 868100012345673 \
        '' pin-needed "$(details_reg not-registered)" null null \
        "$(details_found 89860117851014783481 AT+CCID)" ;;
    no-sim)
      details_object modem_sim standard 1.0.0 356938035643809 '' not-inserted \
        "$(details_reg not-registered)" "$(details_reg not-registered)" \
        null null ;;
    silent) printf 'null' ;;  # no AT answer: nothing asked
    *) die "no expected details for persona $1" ;;
  esac
}

# details_check.py PLAIN DOC WANT: DOC (--json --details) read back with
# python3's json against PLAIN (--json of the same ports) and WANT (a JSON
# list, one "details" value per record, in order): every record has PLAIN's
# keys and values and then "details", field by field as WANT says.
DETAILS_CHECK="$(dirname "${BASH_SOURCE[0]}")/details_check.py"
