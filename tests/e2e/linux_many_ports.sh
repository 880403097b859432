# The Linux binary on more ports than any fixed table: 1100 device nodes of
# /dev/null's kind, each its own inode, made with mknod in a folder below
# /dev. None is a terminal, so none is ever opened (kernel_terminal.h):
# every one gets the row of a port that cannot be opened and its line on
# standard error, with a soft descriptor limit far below 1100, since no
# descriptor is taken for them; in tmux the descriptors open at the prompt
# are the same before and after a scan that finds the nodes gone, and none
# is a node's. The same bytes with -p (a thread for each port).
#
# Needs root (mknod): an ordinary user's run of this script is skipped, or
# fails under CI.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" tmux setsid mknod stat

[[ "$(id -u)" -eq 0 ]] || cannot_run "needs root for mknod"

COUNT=1100
# Names stay short: a port's name is at most 15 characters below /dev.
nodes="$(mktemp -d /dev/sp.XXXX)"
e2e_at_exit "rm -rf '$nodes'"
major_minor="$(stat -c '%t %T' /dev/null)"
read -r major minor <<<"$major_minor"
names=()
for ((i = 0; i < COUNT; i++)); do
  mknod -m 666 "$nodes/$i" c "$((16#$major))" "$((16#$minor))"
  names+=("${nodes#/dev/}/$i")
done
list="$(IFS=,; echo "${names[*]}")"

# want_table: every port's turn is that of a port that cannot be opened.
want_table() {
  local i
  table_head
  for ((i = 0; i < COUNT; i++)); do printf 'filure'; done
  for ((i = 0; i < COUNT; i++)); do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX${names[$i]}"
  done
  table_foot
}

# one_scan OUT SOFT [ARG...]: one scan without a terminal under that soft
# limit, the tool given ARG.
one_scan() {
  local rc=0
  (ulimit -S -n "$2" &&
    exec env -i PATH="$PATH" LC_ALL=zh_CN.GBK SMSPROBE_PORTS="$list" \
      setsid -w "$SMSPROBE_BIN" "${@:3}" </dev/null >"$1" 2>"$1.err") || rc=$?
  check "soft limit $2${3:+, $3}: exit status $STATUS_DONE (was $rc)" "$1.err" test "$rc" = "$STATUS_DONE"
}

one_scan "$E2E_DIR/all" 64
want_table >"$E2E_DIR/want.all"
check_same "$COUNT nodes that are no terminals, soft limit 64: $COUNT rows of ports that cannot be opened" \
  "$E2E_DIR/want.all" "$E2E_DIR/all"
for ((i = 0; i < COUNT; i++)); do
  printf 'smsprobe: /dev/%s: not a terminal, so no serial port; not opened\n' "${names[$i]}"
done >"$E2E_DIR/want.all.err"
check_same "$COUNT nodes: standard error tells each, once" \
  "$E2E_DIR/want.all.err" "$E2E_DIR/all.err"
# Every port at once: a thread for each of them, the same bytes.
one_scan "$E2E_DIR/all-p" 64 -p
check_same "$COUNT nodes at once (-p): the same rows" \
  "$E2E_DIR/want.all" "$E2E_DIR/all-p"
check_same "$COUNT nodes at once (-p): standard error as without it" \
  "$E2E_DIR/want.all.err" "$E2E_DIR/all-p.err"

# --- In tmux: the descriptors at the first prompt; the nodes removed, Enter,
# and the descriptors at the second prompt.
cat >"$E2E_DIR/pane.sh" <<'PANE'
echo "$$" >"$2/pid"
exec "$1"
PANE
# Two tables of over a thousand lines each stay in the pane's history.
printf 'set -g history-limit 20000\n' >"$E2E_DIR/tmux.conf"
e2e_at_exit 'tm kill-server'
LC_ALL=C.UTF-8 tmux -L "$E2E_TMUX_SOCK" -f "$E2E_DIR/tmux.conf" \
  new-session -d -x 120 -y 60 -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$E2E_DIR"
shot="$E2E_DIR/screen"
if gate "tmux: the first table ends in the prompt" "$shot" \
  wait_screen "$PROMPT" 1 "$shot" &&
  gate "tmux: the program's pid is known" "" wait_file "$E2E_DIR/pid"; then
  pid="$(cat "$E2E_DIR/pid")"
  fds "$pid" "$E2E_DIR/fds.first"
  held="$(grep -c " -> $nodes/" "$E2E_DIR/fds.first" || true)"
  check "tmux: at the prompt none of the $COUNT nodes is open ($held are)" \
    "" test "$held" = 0
  rm -rf "$nodes"
  tm send-keys Enter
  if gate "tmux: Enter, the nodes gone: a second table" "$shot" \
    wait_screen "$PROMPT" 2 "$shot"; then
    fds "$pid" "$E2E_DIR/fds.second"
    check_same "tmux: the descriptors as at the first prompt" \
      "$E2E_DIR/fds.first" "$E2E_DIR/fds.second"
    unavailable="$(nth_table 2 "$shot" | grep -c '不可用' || true)"
    check "tmux: the second table has a row for every port ($unavailable)" \
      "$shot" test "$unavailable" = "$COUNT"
  fi
  tm send-keys q
  check "tmux: q ends the program" "" wait_gone "$pid"
fi

e2e_done
