# The Linux binary on more ports than any fixed table: 1100 device nodes of
# /dev/null's kind, each its own inode (so each takes its own lock), made
# with mknod in a folder below /dev. Every one gets a row of its own with its
# own GetCommState messages, with the soft descriptor limit far below 1100
# (the tool raises it to the hard limit), and the same bytes with -p (a
# thread for each port); with a hard limit below 1100 only
# the ports beyond it fail, at their open; and in tmux the descriptors open
# at the prompt of a scan that finds the nodes gone are those of the first
# prompt less the 1100 ports: every port's descriptor is closed.
#
# Needs root (mknod, and raising a hard limit): an ordinary user's run of
# this script is skipped, or fails under CI.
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

# want_table OK: the table when the first OK ports open and the others are
# refused at their open: each open port's GetCommState message at the
# opening pass and at the reopen of its turn; each refused one the turn of a
# port that cannot be opened.
want_table() {
  local ok="$1" i
  table_head
  for ((i = 0; i < COUNT; i++)); do
    if ((i < ok)); then
      printf 'GetCommState failed with error 1.\n'
    else
      printf 'filure'
    fi
  done
  for ((i = 0; i < COUNT; i++)); do
    printf '%s\n' "$RULE_DASH"
    if ((i < ok)); then
      printf 'GetCommState failed with error 1.\n'
      unavailable_row "\\\\.\\${names[$i]}"
    else
      unavailable_turn "\\\\.\\${names[$i]}"
    fi
  done
  table_foot
}

# one_scan OUT SOFT HARD [ARG...]: one scan without a terminal under those
# limits, the tool given ARG.
one_scan() {
  local rc=0
  # The soft limit first out of the way of the hard one.
  (ulimit -S -n 64 && ulimit -H -n "$3" && ulimit -S -n "$2" &&
    exec env -i PATH="$PATH" LC_ALL=zh_CN.GBK SMSPROBE_PORTS="$list" \
      setsid -w "$SMSPROBE_BIN" "${@:4}" </dev/null >"$1" 2>"$1.err") || rc=$?
  check "soft limit $2, hard $3${4:+, $4}: exit status 0 (was $rc)" "$1.err" test "$rc" = 0
}

# --- A soft limit of 256 under a hard one with room for every port: every
# port opens. (Lowering a hard limit is always allowed; raising it may not
# be, in a container.)
hard="$(ulimit -H -n)"
if [[ "$hard" != unlimited ]] && ((hard < 4096)); then hard=4096; fi
[[ "$hard" == unlimited ]] && hard=4096
one_scan "$E2E_DIR/all" 256 "$hard"
want_table "$COUNT" >"$E2E_DIR/want.all"
check_same "$COUNT ports, soft limit 256, hard $hard: $COUNT rows, each with its messages" \
  "$E2E_DIR/want.all" "$E2E_DIR/all"
# Every port at once: a thread for each of them, the same bytes.
one_scan "$E2E_DIR/all-p" 256 "$hard" -p
check_same "$COUNT ports at once (-p): the same rows and messages" \
  "$E2E_DIR/want.all" "$E2E_DIR/all-p"

# --- A hard limit of 600: the ports beyond it, and only they, fail.
# Not on the sanitized build: UBSan's check of an object's type needs a pipe
# of its own to test memory, and with no descriptor left it reports a type
# error that is none. The build as shipped runs it.
if ldd "$SMSPROBE_BIN" 2>/dev/null | grep -q libubsan; then
  echo "note: the hard limit of 600 is checked on the build without sanitizers"
  e2e_skip_capped=1
fi
if [[ -z "${e2e_skip_capped:-}" ]]; then
one_scan "$E2E_DIR/capped" 600 600
opened="$(grep -c '^GetCommState failed' "$E2E_DIR/capped" || true)"
opened=$((opened / 2))
# The descriptors the program has before its first port: the standard three
# and, in a sanitized build, a few of the sanitizers'.
check "hard limit 600: the ports up to the limit open ($opened did)" "" \
  test "$opened" -ge 580 -a "$opened" -le 597
want_table "$opened" >"$E2E_DIR/want.capped"
check_same "hard limit 600: the first $opened rows as before, the rest refused at the open" \
  "$E2E_DIR/want.capped" "$E2E_DIR/capped"
fi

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
  check "tmux: at the prompt all $COUNT ports are held ($held are)" \
    "" test "$held" = "$COUNT"
  rm -rf "$nodes"
  tm send-keys Enter
  if gate "tmux: Enter, the nodes gone: a second table" "$shot" \
    wait_screen "$PROMPT" 2 "$shot"; then
    fds "$pid" "$E2E_DIR/fds.second"
    grep -v " -> $nodes/" "$E2E_DIR/fds.first" >"$E2E_DIR/fds.want"
    check_same "tmux: every port's descriptor was closed, nothing else changed" \
      "$E2E_DIR/fds.want" "$E2E_DIR/fds.second"
    unavailable="$(nth_table 2 "$shot" | grep -c '不可用' || true)"
    check "tmux: the second table has a row for every port ($unavailable)" \
      "$shot" test "$unavailable" = "$COUNT"
  fi
  tm send-keys q
  check "tmux: q ends the program" "" wait_gone "$pid"
fi

e2e_done
