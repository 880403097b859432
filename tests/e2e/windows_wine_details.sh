# --details under Wine, both .exe files (x64, and x86 through WoW64) in one
# prefix with no console: the simulated modems of every new persona and a
# silent one mapped as COM11 to COM20. Each .exe's table is byte for byte
# the one without the option, one after another and at once; after it, the
# blocks of lib/details.bash with CRLF line ends; --json --details read back
# with python3's json against the same .exe's --json, field by field; the
# x86 file prints the very bytes of the x64 one.
source "$(dirname "$0")/lib/wine.bash"
source "$(dirname "$0")/lib/details.bash"
need python3 cmp
[[ -n "${SMSPROBE_EXE_X86:-}" ]] || cannot_run "SMSPROBE_EXE_X86, the x86 .exe, is not set"
need "$SMSPROBE_EXE_X86" /usr/lib/wine/wine

PERSONAS=("${DETAILS_PERSONAS[@]}")
e2e_sims "${PERSONAS[@]}"
maps=()
names=()
n=11
for port in "${SIM_PORTS[@]}"; do
  names+=("COM$n")
  maps+=("COM$n=/dev/$port")
  n=$((n + 1))
done
wine_map_ports "${maps[@]}"

crlf() { sed 's/$/\r/'; }
for i in "${!PERSONAS[@]}"; do
  details_block "${PERSONAS[$i]}" "$DEVICE_PREFIX${names[$i]}"
done | crlf >"$E2E_DIR/blocks.want"
{
  echo "["
  for i in "${!PERSONAS[@]}"; do
    ((i == 0)) || echo ","
    details_record "${PERSONAS[$i]}"
  done
  echo "]"
} >"$E2E_DIR/want.json"

# after_table TABLE OUT REST: OUT begins with TABLE's bytes; the rest in REST.
after_table() {
  local size
  size="$(stat -c %s "$1")"
  cmp -s -n "$size" "$1" "$2" && tail -c +"$((size + 1))" "$2" >"$3"
}

# run EXE NAME ARGS...: one run with no console; its output in NAME.out.
run() {
  local exe="$1" name="$2"
  shift 2
  RUN_RC=0
  wine "$exe" "$@" </dev/null >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" || RUN_RC=$?
}

for exe in x64 x86; do
  file="$SMSPROBE_EXE"
  [[ "$exe" == x86 ]] && file="$SMSPROBE_EXE_X86"
  run "$file" "$exe.plain" -p
  check "$exe: status $STATUS_DONE (was $RUN_RC)" "$E2E_DIR/$exe.plain.err" test "$RUN_RC" = "$STATUS_DONE"
  run "$file" "$exe.details" -p -d
  check "$exe -p -d: status $STATUS_DONE (was $RUN_RC)" "$E2E_DIR/$exe.details.err" test "$RUN_RC" = "$STATUS_DONE"
  if [[ "$WINE_DEV" == private ]]; then
    if gate "$exe -p -d: the table is the one without the option, byte for byte" \
      "$E2E_DIR/$exe.details.out" \
      after_table "$E2E_DIR/$exe.plain.out" "$E2E_DIR/$exe.details.out" "$E2E_DIR/$exe.rest"; then
      check_same "$exe -p -d: after the table, each answering port's block" \
        "$E2E_DIR/blocks.want" "$E2E_DIR/$exe.rest"
    fi
  else
    # The machine's own COM ports may answer too: their blocks come in
    # between; each of ours must be there whole.
    for i in "${!PERSONAS[@]}"; do
      details_block "${PERSONAS[$i]}" "$DEVICE_PREFIX${names[$i]}" | crlf >"$E2E_DIR/one.want"
      check "$exe -p -d: ${names[$i]}'s block" "$E2E_DIR/$exe.details.out" \
        python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read() not in open(sys.argv[2], "rb").read())' \
        "$E2E_DIR/one.want" "$E2E_DIR/$exe.details.out"
    done
  fi
  run "$file" "$exe.json" --json -p
  run "$file" "$exe.details.json" --json -p --details
  check "$exe --json -p -d: status $STATUS_DONE (was $RUN_RC)" "$E2E_DIR/$exe.details.json.err" test "$RUN_RC" = "$STATUS_DONE"
  check "$exe --json -p -d: standard error is empty" "$E2E_DIR/$exe.details.json.err" \
    test ! -s "$E2E_DIR/$exe.details.json.err"
  if [[ "$WINE_DEV" == private ]]; then
    check "$exe --json -p -d: each record as without -d, its details field by field" \
      "$E2E_DIR/$exe.details.json.out" python3 "$DETAILS_CHECK" "$E2E_DIR/$exe.json.out" \
      "$E2E_DIR/$exe.details.json.out" "$E2E_DIR/want.json"
  fi
done
check_same "x86 -p -d: the bytes of x64" "$E2E_DIR/x64.details.out" "$E2E_DIR/x86.details.out"
check_same "x86 --json -p -d: the document of x64" "$E2E_DIR/x64.details.json.out" \
  "$E2E_DIR/x86.details.json.out"

# One after another: the same bytes as at once (the x64 file).
run "$SMSPROBE_EXE" x64.serial -d
check "x64 -d: status $STATUS_DONE (was $RUN_RC)" "$E2E_DIR/x64.serial.err" test "$RUN_RC" = "$STATUS_DONE"
check_same "x64 -d one after another: the bytes of -p -d" "$E2E_DIR/x64.details.out" \
  "$E2E_DIR/x64.serial.out"

wine_done
