# The Linux binary without a terminal: one table, byte for byte, for typical
# modems and a port that does not exist; raw GBK where the locale names a GB
# charset or the conversion is turned off, UTF-8 everywhere else, no locale
# at all and the C locale included.
#
# SMSPROBE_RUNNER, when set, is the command the binary runs under: an
# emulator for a binary of another architecture, e.g.
# "qemu-aarch64-static -L /".
source "$(dirname "$0")/lib/common.bash"
read -r -a runner <<<"${SMSPROBE_RUNNER:-}"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid iconv cmp ${runner[0]:+"${runner[0]}"}

e2e_standard_sims
list="$PORT_LIST"
{
  typical_table_body
  table_foot
} >"$E2E_DIR/want.gbk"
to_utf8 <"$E2E_DIR/want.gbk" >"$E2E_DIR/want.utf8"

# run LOCALE-ENV... : one run with no terminal (new session, stdin empty),
# in an environment of nothing but PATH, the ports and LOCALE-ENV.
run() {
  env -i PATH="$PATH" SMSPROBE_PORTS="$list" "$@" \
    setsid -w "${runner[@]}" "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err"
}

# Each case: the environment it adds (words, "-" for none) and the bytes
# expected (gbk or utf8). The finer points of reading a locale's name are
# the layer's own tests'; these are the program as a whole.
cases=(
  "- utf8"
  "LC_ALL=C utf8"
  "LC_ALL=zh_CN.GBK gbk"
  "LANG=zh_CN.gb18030 gbk"
  "LC_ALL=C.UTF-8 SMSPROBE_NO_CONVERT=1 gbk"
)
for c in "${cases[@]}"; do
  read -r -a words <<<"$c"
  want="${words[-1]}"
  unset 'words[-1]'
  [[ "${words[0]}" == - ]] && words=()
  name="${words[*]:-no locale}"
  rc=0; run "${words[@]}" || rc=$?
  check "$name: exit status $STATUS_DONE without a terminal (was $rc)" "$E2E_DIR/err" \
    test "$rc" = "$STATUS_DONE"
  check_same "$name: the whole table, $([[ $want == gbk ]] && echo raw GBK || echo as UTF-8)" \
    "$E2E_DIR/want.$want" "$E2E_DIR/out"
  [[ "$name" == "no locale" ]] && cp "$E2E_DIR/out" "$E2E_DIR/out.none"
done

head -n 3 "$E2E_DIR/out.none" >"$E2E_DIR/out.head"
printf '%s\n%s\n%s\n' '                        Quellmar短信设备检测工具' "$RULE_EQ" \
  '端口号       端口速率    AT标识    SMS卡号                   信号强度  ' \
  >"$E2E_DIR/want.head"
check_same "no locale: title and header read as Chinese" \
  "$E2E_DIR/want.head" "$E2E_DIR/out.head"

e2e_done
