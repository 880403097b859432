# The Linux binary on a terminal, as a user runs it (in tmux, UTF-8 locale):
# the table on screen, the ports held while the prompt waits, Enter scans
# again, another key ends the program and leaves the terminal as it was.
# Also the empty port list, ended by an arrow key.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" tmux setsid iconv stty

e2e_standard_sims
list="$PORT_LIST"
{
  typical_table_body
  screen_foot
} | screen_text >"$E2E_DIR/want.screen"

# The pane runs the tool, then records its status, the terminal's modes and
# any input it left unread, and stays open.
cat >"$E2E_DIR/pane.sh" <<'PANE'
"$1"
rc=$?
stty -a >"$2/stty"
IFS= read -r -s -t 1 -n 8 left || true
printf '%s' "$left" >"$2/left"
echo "EXIT=$rc"
echo "$rc" >"$2/exit"
exec sleep 1000
PANE


# --- A scan of four modems and a missing port, Enter, then q.
run1="$E2E_DIR/run1"; mkdir "$run1"
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run1"
shot="$E2E_DIR/screen1"
if gate "the first table ends in the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot"; then
  nth_table 1 "$shot" >"$E2E_DIR/table1"
  check_same "first table on screen: Chinese title, header and every row" \
    "$E2E_DIR/want.screen" "$E2E_DIR/table1"

  # While the prompt waits every port is held: a second run gets none.
  {
    table_head
    for _ in "${PORTS[@]}" "$MISSING"; do printf 'filure'; done
    for port in "${PORTS[@]}" "$MISSING"; do
      printf '%s\n' "$RULE_DASH"
      unavailable_turn "$DEVICE_PREFIX$port"
    done
    table_foot
  } >"$E2E_DIR/want.busy"
  # Its standard error names the holder of each (the first run; its pid is
  # left out here, linux_reasons checks it).
  # The missing port is told first.
  comm="$(basename "$SMSPROBE_BIN" | cut -c 1-15)"
  {
    printf 'smsprobe: /dev/%s: no such device\n' "$MISSING"
    for port in "${PORTS[@]}"; do
      printf 'smsprobe: /dev/%s: in use by %s (pid N)\n' "$port" "$comm"
    done
  } >"$E2E_DIR/want.busy.err"
  rc=0
  env -i PATH="$PATH" LC_ALL=zh_CN.GBK SMSPROBE_PORTS="$list" \
    setsid -w "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/busy" \
    2>"$E2E_DIR/busy.err" || rc=$?
  check "second run while the first waits: exit $STATUS_DONE (was $rc)" "" test "$rc" = "$STATUS_DONE"
  check_same "second run while the first waits: every port 不可用" \
    "$E2E_DIR/want.busy" "$E2E_DIR/busy"
  sed -E 's/\(pid [0-9]+\)/(pid N)/' "$E2E_DIR/busy.err" >"$E2E_DIR/busy.err.n"
  check_same "second run while the first waits: each port in use by the first" \
    "$E2E_DIR/want.busy.err" "$E2E_DIR/busy.err.n"

  tm send-keys Enter
  if gate "Enter: a second table and prompt" "$shot" wait_screen "$PROMPT" 2 "$shot"; then
    nth_table 2 "$shot" >"$E2E_DIR/table2"
    check_same "Enter: the ports are opened again, the same rows" \
      "$E2E_DIR/want.screen" "$E2E_DIR/table2"
  fi

  tm send-keys q
  if gate "q ends the program" "$shot" wait_file "$run1/exit"; then
    check "q: exit status 0" "$run1/exit" grep -qx 0 "$run1/exit"
    check "q: the terminal is canonical and echoes again" "$run1/stty" \
      modes_restored "$run1"
    check "q: no key left unread" "$run1/left" test ! -s "$run1/left"
    screen "$shot"
    check "q: no third table" "$shot" test "$(grep -cF "$TITLE" "$shot")" = 2
  fi
fi
tm kill-server

# --- The empty list: header, footer, prompt; an arrow key ends it.
run2="$E2E_DIR/run2"; mkdir "$run2"
{ table_head; screen_foot; } | screen_text >"$E2E_DIR/want.empty"
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS= \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$run2"
shot="$E2E_DIR/screen2"
if gate "empty list: the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot"; then
  nth_table 1 "$shot" >"$E2E_DIR/table.empty"
  check_same "empty list: header, footer and prompt only" \
    "$E2E_DIR/want.empty" "$E2E_DIR/table.empty"
  tm send-keys Up
  if gate "Up ends the program" "$shot" wait_file "$run2/exit"; then
    check "Up: exit status 0" "$run2/exit" grep -qx 0 "$run2/exit"
    check "Up: the terminal is canonical and echoes again" "$run2/stty" \
      modes_restored "$run2"
    check "Up: the whole key is read, nothing of it left over" "$run2/left" \
      test ! -s "$run2/left"
  fi
fi

e2e_done
