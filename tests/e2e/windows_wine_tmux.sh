# The Windows build under Wine on a terminal (tmux), as a Wine console: the
# table appears, Enter scans again and prints a second table, another key
# ends the program with status 0 - a letter in one run, an arrow key (an
# extended key) in another.
#
# Wine's C runtime turns each byte written to a console into the character
# of the same number, so the GBK text shows as Latin-1 letters, whatever the
# console's code page; a Windows console with code page 936 shows Chinese.
# The table on screen must be one of the two renderings, exactly.
source "$(dirname "$0")/lib/wine.bash"
need tmux iconv

sim_start standard
standard="$SIM_PTY"
sim_start fast-only
fast="$SIM_PTY"
wine_map_ports "COM11=/dev/$standard" "COM12=/dev/$fast" "COM13=$WINE_FAILING"

{
  table_head
  printf 'filure%s\n' "$RULE_DASH"
  persona_row standard '\\.\COM11'
  printf '%s\n' "$RULE_DASH"
  persona_row fast-only '\\.\COM12'
  printf '%s\n' "$RULE_DASH"
  unavailable_turn '\\.\COM13'
  screen_foot
} >"$E2E_DIR/want.gbk"
iconv -f LATIN1 -t UTF-8 <"$E2E_DIR/want.gbk" | trim >"$E2E_DIR/want.latin1"
screen_text <"$E2E_DIR/want.gbk" >"$E2E_DIR/want.chinese"

# The pane runs the .exe, then records its status and the terminal's modes,
# and stays open.
cat >"$E2E_DIR/pane.sh" <<'PANE'
wine "$1"
rc=$?
stty -a >"$2/stty"
echo "EXIT=$rc"
echo "$rc" >"$2/exit"
exec sleep 1000
PANE

# A table on screen runs from its title line (its ASCII part is the same in
# both renderings) to the prompt, three lines after its closing rule; it is
# complete once the whole prompt shows (Wine may write it in pieces).
# complete_tables FILE: how many are complete.
# nth_wine_table N FILE: the Nth of them.
prompt_latin1="$(tail -n 1 "$E2E_DIR/want.latin1")"
prompt_chinese="$(tail -n 1 "$E2E_DIR/want.chinese")"
complete_tables() {
  awk -v rule="$RULE_EQ" -v p1="$prompt_latin1" -v p2="$prompt_chinese" '
    index($0, "Quellmar") { eq = 0; at = 0 }
    $0 == rule { eq++; if (eq == 2) at = NR + 3 }
    at && NR == at && ($0 == p1 || $0 == p2) { n++; at = 0 }
    END { print n + 0 }' "$1"
}
nth_wine_table() {
  awk -v n="$1" -v rule="$RULE_EQ" '
    index($0, "Quellmar") { k++; eq = 0; at = 0 }
    k == n { print; if ($0 == rule && ++eq == 2) at = NR + 3 }
    k == n && NR == at { exit }' "$2"
}
# wait_tables N FILE: polls (up to 60 s) until N tables are complete.
wait_tables() {
  local i
  for ((i = 0; i < 600; i++)); do
    screen "$2"
    (($(complete_tables "$2") >= $1)) && return 0
    sleep 0.1
  done
  return 1
}
# In host mode the machine's ports add turns of their own: only the title,
# rule and header, the rows of the mapped ports and the footer and prompt
# are compared.
view() {
  if [[ "$WINE_DEV" == private ]]; then
    cat "$1"
  else
    { head -n 3 "$1"; grep -a '^\\\\\.\\COM1[123] ' "$1"; tail -n 4 "$1"; } || true
  fi
}
view "$E2E_DIR/want.latin1" >"$E2E_DIR/want.latin1.view"
view "$E2E_DIR/want.chinese" >"$E2E_DIR/want.chinese.view"
# check_table NAME FILE: the table on screen is one of the two renderings.
check_table() {
  local name="$1" got="$2.view"
  view "$2" >"$got"
  if cmp -s "$E2E_DIR/want.latin1.view" "$got"; then
    echo "ok   $name (shown as Latin-1 letters)"
  elif cmp -s "$E2E_DIR/want.chinese.view" "$got"; then
    echo "ok   $name (shown as Chinese)"
  else
    check_same "$name (expected as Latin-1 letters)" "$E2E_DIR/want.latin1.view" "$got"
  fi
}


# --- Enter scans again; q ends it.
run1="$E2E_DIR/run1"; mkdir "$run1"
tmux_start bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_EXE" "$run1"
shot="$E2E_DIR/screen1"
if gate "the first table ends in the prompt" "$shot" wait_tables 1 "$shot"; then
  nth_wine_table 1 "$shot" >"$E2E_DIR/table1"
  check_table "first table: every row, the failed open in its place" "$E2E_DIR/table1"

  tm send-keys Enter
  if gate "Enter: a second table and prompt" "$shot" wait_tables 2 "$shot"; then
    nth_wine_table 2 "$shot" >"$E2E_DIR/table2"
    check_table "Enter: the ports are opened again, the same rows" "$E2E_DIR/table2"
  fi

  tm send-keys q
  if gate "q ends the program" "$shot" wait_file "$run1/exit"; then
    check "q: exit status 0" "$run1/exit" grep -qx 0 "$run1/exit"
    check "q: the terminal is canonical and echoes again" "$run1/stty" \
      modes_restored "$run1"
    screen "$shot"
    check "q: no third table" "$shot" test "$(grep -c Quellmar "$shot")" = 2
  fi
fi
tm kill-server

# --- An extended key ends it at the first prompt.
run2="$E2E_DIR/run2"; mkdir "$run2"
tmux_start bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_EXE" "$run2"
shot="$E2E_DIR/screen2"
if gate "second run: the prompt" "$shot" wait_tables 1 "$shot"; then
  tm send-keys Up
  if gate "Up ends the program" "$shot" wait_file "$run2/exit"; then
    check "Up: exit status 0" "$run2/exit" grep -qx 0 "$run2/exit"
    screen "$shot"
    check "Up: one table only" "$shot" test "$(grep -c Quellmar "$shot")" = 1
  fi
fi

wine_done
