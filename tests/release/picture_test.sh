# The pictures of the table that the READMEs show (docs/table.png, which
# the tarballs and packages ship, and docs/table-wine.png in TESTING.md)
# against the table the tool prints now. tools/screenshot.sh keeps in each
# picture the screen it shows, as tmux's text of the pane it took the
# picture of (tools/png_text.py reads it); that screen must be the command
# line, then the table the end-to-end tests expect of the standard mix of
# modems and a missing port (typical_table_body, tests/e2e/lib/common.bash),
# then the prompt. A picture taken before the table changed fails here
# until tools/screenshot.sh makes it again; so does one without its text.
#
# What it cannot see: the pixels themselves. The text is read from the
# same pane at the same moment as the picture, by the same script.
source "$SOURCE_DIR/tests/e2e/lib/common.bash"
need python3 iconv

# screen_of PNG FILE: the screen kept in PNG, into FILE.
screen_of() {
  python3 "$SOURCE_DIR/tools/png_text.py" get "$1" smsprobe-screen >"$2"
}

# picture_is PNG COMMAND MISSING AFTER PORT...: the screen kept in PNG is
# the line "$ COMMAND", the table of the standard mix on PORT... (as many
# as STANDARD_PERSONAS, in its order) and the port MISSING, the prompt, and
# below it the lines AFTER ("" for none).
picture_is() {
  local png="$1" command="$2" missing="$3" after="$4"
  shift 4
  local name="${png#"$SOURCE_DIR"/}" shot="$E2E_DIR/${png##*/}.screen"
  if ! gate "$name: keeps the screen it shows (tools/screenshot.sh puts it there)" "" \
    screen_of "$png" "$shot"; then
    return
  fi
  # The ports its rows name, for a first look when the table differs.
  local shown
  shown="$(grep -o "^${DEVICE_PREFIX_RE}[A-Za-z0-9/]*" "$shot" |
    sed "s/^${DEVICE_PREFIX_RE}//" | tr '\n' ' ')"
  check "$name: its rows are the ports $* $missing (shown: $shown)" "$shot" \
    test "$shown" = "$* $missing "
  PERSONAS=("${STANDARD_PERSONAS[@]}")
  PORTS=("$@")
  MISSING="$missing"
  {
    printf '$ %s\n' "$command"
    { typical_table_body; screen_foot; } | screen_text
    # The prompt's line feeds, then what comes below it.
    [[ -z "$after" ]] || printf '\n\n%s\n' "$after"
  } >"$E2E_DIR/${png##*/}.want"
  check_same "$name: the screen it shows is the table the tool prints now" \
    "$E2E_DIR/${png##*/}.want" "$shot"
}

# The Linux picture's modems are on pseudo-terminals whose numbers are
# those of the day it was taken: they are read from its rows, and must be
# pseudo-terminals.
linux_png="$SOURCE_DIR/docs/table.png"
read -r -a sim_ports <<<"$(python3 "$SOURCE_DIR/tools/png_text.py" get "$linux_png" \
  smsprobe-screen 2>/dev/null | grep -o "^${DEVICE_PREFIX_RE}pts/[0-9]*" |
  sed "s/^${DEVICE_PREFIX_RE}//" |
  grep -vx "$MISSING_PORT" | tr '\n' ' ' || true)"
((${#sim_ports[@]} == ${#STANDARD_PERSONAS[@]})) ||
  sim_ports=("(${#STANDARD_PERSONAS[@]} pseudo-terminals)")
# Below the prompt, the Linux build says why the missing port is 不可用.
picture_is "$linux_png" smsprobe "$MISSING_PORT" \
  "smsprobe: /dev/$MISSING_PORT: no such device" "${sim_ports[@]}"
# The Wine picture's are fixed: COM3 to COM6, and COM7 that cannot be
# opened; the .exe tells nothing below the prompt.
picture_is "$SOURCE_DIR/docs/table-wine.png" "wine smsprobe.exe" COM7 "" \
  COM3 COM4 COM5 COM6

e2e_done
