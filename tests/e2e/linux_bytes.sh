# The Linux binary without a terminal: one table, byte for byte, for typical
# modems and a port that does not exist; raw GBK in the C locale (and when
# the conversion is turned off), UTF-8 in a UTF-8 locale.
#
# SMSPROBE_RUNNER, when set, is the command the binary runs under: an
# emulator for a binary of another architecture, e.g.
# "qemu-aarch64-static -L /usr/aarch64-linux-gnu".
source "$(dirname "$0")/lib/common.bash"
read -r -a runner <<<"${SMSPROBE_RUNNER:-}"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid iconv cmp ${runner[0]:+"${runner[0]}"}

start_typical_modems
list="$PORT_LIST"
{
  typical_table_body
  table_foot
} >"$E2E_DIR/want.gbk"

# run LOCALE-ENV... : one run with no terminal (new session, stdin empty).
run() {
  env -i PATH="$PATH" SMSPROBE_PORTS="$list" "$@" \
    setsid -w "${runner[@]}" "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err"
}

rc=0; run LC_ALL=C || rc=$?
check "C locale: exit status 0 without a terminal (was $rc)" "$E2E_DIR/err" \
  test "$rc" = 0
check_same "C locale: the whole table, raw GBK" "$E2E_DIR/want.gbk" "$E2E_DIR/out"

rc=0; run LC_ALL=C.UTF-8 SMSPROBE_NO_CONVERT=1 || rc=$?
check "SMSPROBE_NO_CONVERT=1: exit status 0 (was $rc)" "$E2E_DIR/err" test "$rc" = 0
check_same "SMSPROBE_NO_CONVERT=1 in a UTF-8 locale: raw GBK" \
  "$E2E_DIR/want.gbk" "$E2E_DIR/out"

to_utf8 <"$E2E_DIR/want.gbk" >"$E2E_DIR/want.utf8"
rc=0; run LANG=C.UTF-8 || rc=$?
check "LANG=C.UTF-8: exit status 0 (was $rc)" "$E2E_DIR/err" test "$rc" = 0
check_same "LANG=C.UTF-8: the whole table as UTF-8" \
  "$E2E_DIR/want.utf8" "$E2E_DIR/out"
head -n 3 "$E2E_DIR/out" >"$E2E_DIR/out.head"
printf '%s\n%s\n%s\n' '                        Quellmar短信设备检测工具' "$RULE_EQ" \
  '端口号       端口速率    AT标识    SMS卡号                   信号强度  ' \
  >"$E2E_DIR/want.head"
check_same "LANG=C.UTF-8: title and header read as Chinese" \
  "$E2E_DIR/want.head" "$E2E_DIR/out.head"

e2e_done
