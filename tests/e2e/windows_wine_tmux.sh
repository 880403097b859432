# The Windows build under Wine on a terminal (tmux), as a Wine console: the
# table appears, Enter scans again and prints a second table, another key
# ends the program with status 0 - a letter in one run, an arrow key (an
# extended key) in another.
#
# The table shows as Chinese, exactly, on a console whose code page is not
# 936: the .exe writes to a console in UTF-16 (WriteConsoleW), converted from
# its GBK. Wine's console takes the code page from the locale; both runs are
# in UTF-8 locales that give another one, C.UTF-8 and en_US.UTF-8 (made for
# the test with localedef, so that it is there whatever the machine has
# generated). The screen shows what Wine's console wrote to the terminal in
# the locale's charset. The code page is read with chcp on the same kind of
# console just before the .exe starts. Each scan's report on standard error
# comes below its prompt, after the whole table.
source "$(dirname "$0")/lib/wine.bash"
need tmux iconv localedef /usr/share/i18n/locales/en_US

# The locales, as "name LOCPATH" ("-": glibc's own place).
LOCALES_DIR="$E2E_DIR/locales"
mkdir "$LOCALES_DIR"
localedef -i en_US -f UTF-8 "$LOCALES_DIR/en_US.UTF-8" >"$E2E_DIR/localedef.log" 2>&1 ||
  { cat "$E2E_DIR/localedef.log"; die "localedef en_US.UTF-8 failed"; }
locales=("C.UTF-8 -" "en_US.UTF-8 $LOCALES_DIR")

e2e_sims standard
standard="$SIM_PTY"
e2e_sims fast-only
fast="$SIM_PTY"
wine_map_ports "COM11=/dev/$standard" "COM12=/dev/$fast" "COM13=$WINE_FAILING"

{
  table_head
  printf 'filure%s\n' "$RULE_DASH"
  persona_row standard "${DEVICE_PREFIX}COM11"
  printf '%s\n' "$RULE_DASH"
  persona_row fast-only "${DEVICE_PREFIX}COM12"
  printf '%s\n' "$RULE_DASH"
  unavailable_turn "${DEVICE_PREFIX}COM13"
  screen_foot
} >"$E2E_DIR/want.gbk"
screen_text <"$E2E_DIR/want.gbk" >"$E2E_DIR/want.chinese"

# The pane, in the locale of the run, records the locale's charset and
# shows the console's code page, runs the .exe, then records its status and
# the terminal's modes, and stays open.
cat >"$E2E_DIR/pane.sh" <<'PANE'
locale charmap >"$2/charmap" 2>&1
wine cmd /c chcp
wine "$1"
rc=$?
stty -a >"$2/stty"
echo "EXIT=$rc"
echo "$rc" >"$2/exit"
exec sleep 1000
PANE
# pane_start DIR LOCALE LOCPATH: the pane in tmux, for a run whose files go
# to DIR.
pane_start() {
  local env=(-e "LC_ALL=$2")
  [[ "$3" == - ]] || env+=(-e "LOCPATH=$3")
  tmux_start "${env[@]}" bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_EXE" "$1"
}

# In host mode the machine's ports add turns of their own: only the title,
# rule and header, the rows of the mapped ports and the footer and prompt
# are compared.
view() {
  if [[ "$WINE_DEV" == private ]]; then
    cat "$1"
  else
    { head -n 3 "$1"; grep -a "^${DEVICE_PREFIX_RE}COM1[123] " "$1"; tail -n 4 "$1"; } || true
  fi
}
view "$E2E_DIR/want.chinese" >"$E2E_DIR/want.chinese.view"
# check_table NAME N SCREEN: the Nth table on the screen is the Chinese
# table, exactly.
check_table() {
  local got="$3.table$2"
  nth_table "$2" "$3" >"$got"
  view "$got" >"$got.view"
  check_same "$1" "$E2E_DIR/want.chinese.view" "$got.view"
}
# The report on standard error after a scan: COM13's refused open (Wine
# gives the node's refusal as ERROR_ACCESS_DENIED, a port in use), written
# to the console in UTF-16 beside the relay of standard output.
REPORT_LINE='smsprobe: COM13: in use by another program'
# report_below_prompt N SCREEN: the Nth table's report stands below its
# prompt (the table is all out before it), before the next table.
report_below_prompt() {
  awk -v t="$TITLE" -v p="$PROMPT" -v r="$REPORT_LINE" -v n="$1" '
    index($0, t) { k++ } k == n && index($0, p) { prompt = 1 }
    k == n && prompt && index($0, r) { found = 1 }
    k == n && !prompt && index($0, r) { early = 1 }
    END { exit !(found && !early) }' "$2"
}
# code_page SCREEN: the code page chcp showed.
code_page() { sed -n 's/^Active code page: *\([0-9]*\).*/\1/p' "$1" | head -n 1; }

# --- In each locale: the table, Enter scans again, q ends it.
for entry in "${locales[@]}"; do
  read -r locale locpath <<<"$entry"
  run="$E2E_DIR/run.$locale"; mkdir "$run"
  pane_start "$run" "$locale" "$locpath"
  shot="$run/screen"
  if gate "$locale: the first table ends in the prompt" "$shot" \
    wait_screen "$PROMPT" 1 "$shot"; then
    check "$locale: the locale's charset is UTF-8" "$run/charmap" \
      grep -qx UTF-8 "$run/charmap"
    page="$(code_page "$shot")"
    check "$locale: the console's code page is not 936 (chcp: '$page')" "$shot" \
      test -n "$page" -a "$page" != 936
    check_table "$locale: first table, as Chinese: every row, the failed open in its place" \
      1 "$shot"
    # The report comes a moment after the prompt (the device tree is read,
    # a busy port's holder looked for): the screen once it is there.
    wait_screen "$REPORT_LINE" 1 "$shot" || true
    check "$locale: first table: the report on standard error below its prompt" "$shot" \
      report_below_prompt 1 "$shot"

    tm send-keys Enter
    if gate "$locale: Enter: a second table and prompt" "$shot" \
      wait_screen "$PROMPT" 2 "$shot"; then
      check_table "$locale: Enter: the ports are opened again, the same rows" 2 "$shot"
      wait_screen "$REPORT_LINE" 2 "$shot" || true
      check "$locale: Enter: the second report below the second prompt" "$shot" \
        report_below_prompt 2 "$shot"
    fi

    tm send-keys q
    if gate "$locale: q ends the program" "$shot" wait_file "$run/exit"; then
      check "$locale: q: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
      check "$locale: q: the terminal is canonical and echoes again" "$run/stty" \
        modes_restored "$run"
      screen "$shot"
      check "$locale: q: no third table" "$shot" test "$(grep -c Quellmar "$shot")" = 2
    fi
  fi
  tm kill-server
done

# --- An extended key ends it at the first prompt.
run="$E2E_DIR/run.up"; mkdir "$run"
pane_start "$run" C.UTF-8 -
shot="$run/screen"
if gate "second run: the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot"; then
  tm send-keys Up
  if gate "Up ends the program" "$shot" wait_file "$run/exit"; then
    check "Up: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
    screen "$shot"
    check "Up: one table only" "$shot" test "$(grep -c Quellmar "$shot")" = 1
  fi
fi

# --- --help and --version on the console: their lines as printed (ASCII,
# the same on a console of any code page), status 0, no table.
run="$E2E_DIR/run.asked"; mkdir "$run"
cat >"$run/pane.sh" <<'PANE'
wine "$1" --help
rc=$?
wine "$1" -V
echo "$rc $?" >"$2/exit"
exec sleep 1000
PANE
tmux_start -e LC_ALL=C.UTF-8 bash --norc --noprofile "$run/pane.sh" "$SMSPROBE_EXE" "$run"
shot="$run/screen"
if gate "--help and -V: both end" "" wait_file "$run/exit"; then
  check "--help and -V: status 0" "$run/exit" grep -qx '0 0' "$run/exit"
  screen "$shot"
  for line in 'Usage: smsprobe [-p] [-d] [--json] [--help | --version]' \
    'Keys at the prompt: Enter scans again; any other key ends the program.' \
    '  -h, --help, /?   show this text and end' \
    'Linux: SMSPROBE_PORTS=ttyUSB0,ttyUSB2 probes only the ports named, below' \
    "smsprobe ${SMSPROBE_VERSION:?the version of the build is not set (ctest sets it)}"; do
    check "--help and -V on the console: the line '$line'" "$shot" grep -qxF -- "$line" "$shot"
  done
  check "--help and -V: no table" "$shot" test "$(grep -c Quellmar "$shot")" = 0
fi
tm kill-server

wine_done
