# The Linux binary with its standard output a pipe (smsprobe | tee scan.log):
# each row goes into the pipe as its port's turn ends, not all at the end.
# Three modems, one that answers and two silent ones after it, which take
# seconds each; the last one records (--line-modes) every command it hears.
# The answering modem's row must come out of the pipe before the last modem
# has heard a single byte: an order of events, not a time. Through the
# GBK-to-UTF-8 stream (a UTF-8 locale) and without it (SMSPROBE_NO_CONVERT),
# and the whole output, as tee wrote it, is the table byte for byte.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid tee iconv

e2e_sims standard silent "--line-modes $E2E_DIR/last.modes silent"
PORTS=("${SIM_PORTS[@]}")
list="$(IFS=,; echo "${PORTS[*]}")"
{
  table_head
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX${PORTS[0]}"
  printf '%s\n' "$RULE_DASH"
  persona_row silent "$DEVICE_PREFIX${PORTS[1]}"
  printf '%s\n' "$RULE_DASH"
  persona_row silent "$DEVICE_PREFIX${PORTS[2]}"
  table_foot
} >"$E2E_DIR/want.gbk"
to_utf8 <"$E2E_DIR/want.gbk" >"$E2E_DIR/want.utf8"
# ASCII only, so the same line through the converter or not.
first_row="$(persona_row standard "$DEVICE_PREFIX${PORTS[0]}")"

for run in utf8 gbk; do
  if [[ "$run" == utf8 ]]; then
    locale=(LC_ALL=C.UTF-8)
  else
    locale=(LC_ALL=C SMSPROBE_NO_CONVERT=1)
  fi
  heard_before="$( [[ -e "$E2E_DIR/last.modes" ]] && wc -l <"$E2E_DIR/last.modes" || echo 0)"
  rm -f "$E2E_DIR/seen.$run"
  rc=0
  env -i PATH="$PATH" "${locale[@]}" SMSPROBE_PORTS="$list" \
    setsid -w "$SMSPROBE_BIN" </dev/null 2>"$E2E_DIR/err.$run" |
    tee "$E2E_DIR/out.$run" |
    rows_as_they_come "$first_row" "$E2E_DIR/last.modes" "$E2E_DIR/seen.$run" || rc=$?
  check "$run: status $STATUS_DONE (was $rc)" "$E2E_DIR/err.$run" test "$rc" = "$STATUS_DONE"
  check_same "$run: the whole table through the pipe" "$E2E_DIR/want.$run" "$E2E_DIR/out.$run"
  check "$run: the first row came through the pipe" "" test -s "$E2E_DIR/seen.$run"
  check "$run: the first row came before the last modem heard a byte" "$E2E_DIR/last.modes" \
    test "$(cat "$E2E_DIR/seen.$run" 2>/dev/null)" = "$heard_before"
  check "$run: the last modem was probed after it" "$E2E_DIR/last.modes" \
    test "$(wc -l <"$E2E_DIR/last.modes")" -gt "$heard_before"
done
e2e_done
