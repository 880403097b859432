# The Windows build under Wine, on simulated modems mapped as COM5..COM7:
# one table (no console, so the key read fails and it ends), CRLF line
# ends, GBK bytes. Wine may map other COM ports of the machine (COM1 when
# /dev/ttyS0 exists); their rows are allowed, ours are checked exactly.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_EXE" "$MODEM_SIM_BIN" wine wineserver

export WINEDEBUG=-all
export WINEPREFIX="$E2E_DIR/prefix"
e2e_at_exit 'wineserver -k; wineserver -w'

personas=(standard fast-only silent)
names=(COM5 COM6 COM7)
for i in "${!personas[@]}"; do
  sim_start "${personas[$i]}"
  wine reg add 'HKLM\Software\Wine\Ports' /v "${names[$i]}" \
    /d "/dev/$SIM_PTY" /f >"$E2E_DIR/reg.log" 2>&1 ||
    { cat "$E2E_DIR/reg.log"; die "wine reg add ${names[$i]} failed"; }
done
# The port mapping is read when the server starts.
wineserver -k || true
wineserver -w || true

out="$E2E_DIR/out"
rc=0
wine "$SMSPROBE_EXE" </dev/null >"$out" 2>"$E2E_DIR/err" || rc=$?
check "ends after one table with status 0 (was $rc)" "$E2E_DIR/err" test "$rc" = 0

crlf() { sed 's/$/\r/'; }
table_head | crlf >"$E2E_DIR/want.head"
table_foot | crlf >"$E2E_DIR/want.foot"
{
  for i in "${!personas[@]}"; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${personas[$i]}" "\\\\.\\${names[$i]}"
  done
} | crlf >"$E2E_DIR/want.rows"

head -n 3 "$out" >"$E2E_DIR/got.head"
tail -n 6 "$out" >"$E2E_DIR/got.foot"
# Our ports' rows, each with the rule line of its turn just before it.
grep -a --no-group-separator -B1 '^\\\\\.\\COM[567] ' "$out" \
  >"$E2E_DIR/got.rows" || true

check_same "title, rule and header, CRLF" "$E2E_DIR/want.head" "$E2E_DIR/got.head"
check_same "COM5 standard, COM6 fast-only, COM7 silent: rule and row each" \
  "$E2E_DIR/want.rows" "$E2E_DIR/got.rows"
check_same "footer and prompt, CRLF" "$E2E_DIR/want.foot" "$E2E_DIR/got.foot"
# Every line break is CRLF, the rows of other ports' included.
check "no bare LF anywhere" "$out" \
  test "$(grep -ac $'\r$' "$out")" = "$(grep -ac '' "$out")"
check "every other row belongs to a COM port" "$out" \
  test -z "$(sed -n '4,$p' "$out" | head -n -6 | tr -d '\r' |
    grep -av -e "^$RULE_DASH\$" -e '^\\\\\.\\COM[0-9]' \
      -e '^\(filure\|WriteComm failed\|GetCommState failed\)' || true)"

e2e_done
