# Keys typed while the Linux binary scans wait unseen for the prompt, in
# tmux (UTF-8 locale). A scan of one answering and three silent modems takes
# several seconds; keys are typed after the first row is on the screen and
# before the prompt:
# - a letter: it is not on the screen, and it ends the program after the
#   table, as a key pressed at the prompt does;
# - Enter: the second table follows at once;
# - Ctrl+C: the program ends at once (SIGINT);
# - Ctrl+Z in an interactive shell, then fg: the shell has the terminal as it
#   was meanwhile; after fg the terminal is quiet again and a letter typed
#   then is not on the screen either.
# Each time the terminal's mode after the program (stty -g) is the one
# before it.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" tmux stty iconv bash

PERSONAS=(standard silent silent silent)
e2e_sims "${PERSONAS[@]}"
PORTS=("${SIM_PORTS[@]}")
list="$(IFS=,; echo "${PORTS[*]}")"
{
  table_head
  for i in "${!PERSONAS[@]}"; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${PERSONAS[$i]}" "$DEVICE_PREFIX${PORTS[$i]}"
  done
  screen_foot
} | screen_text >"$E2E_DIR/want.screen"
# The answering modem's row: the scan has begun and is far from done.
FIRST_ROW="$(persona_row standard "$DEVICE_PREFIX${PORTS[0]}" | trim)"

# mid_scan RUN SHOT: waits for the first row, and checks that the prompt is
# not yet on the screen (so that what is typed next is typed mid-scan).
mid_scan() {
  gate "$1: the scan is under way" "$2" wait_screen "$FIRST_ROW" 1 "$2" &&
    gate "$1: the prompt is not yet shown" "$2" \
      test "$(grep -cF "$PROMPT" "$2")" = 0
}

# letters FILE: how many times the letter typed shows in FILE.
letters() { tr -cd z <"$1" | wc -c; }

# The pane records the terminal's mode, runs the tool, records its status
# and the mode again.
# A trap, not an ignored SIGINT: the pane's shell outlives a Ctrl+C
# while the program still finds SIGINT as a program normally does.
cat >"$E2E_DIR/pane.sh" <<'PANE'
trap : INT
stty -g >"$2/before"
"$1"
echo "$?" >"$2/exit"
stty -g >"$2/after.part" && mv "$2/after.part" "$2/after"
exec sleep 1000
PANE
run_pane() {
  tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
    bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$1"
}
# mode_kept RUN DIR: the terminal's mode after is the one before (the
# pane writes it after the exit status).
mode_kept() {
  wait_file "$2/after" || true
  check_same "$1: the terminal's mode after the program is the one before" \
    "$2/before" "$2/after"
}

# --- A letter typed mid-scan.
run="$E2E_DIR/letter"; mkdir "$run"; shot="$E2E_DIR/shot.letter"
run_pane "$run"
if mid_scan letter "$shot"; then
  seen="$(letters "$shot")"
  tm send-keys -l z
  if gate "letter: the program ends" "$shot" wait_file "$run/after"; then
    check "letter: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
    screen "$shot"
    nth_table 1 "$shot" >"$E2E_DIR/table.letter"
    check_same "letter: the whole table, nothing between its rows" \
      "$E2E_DIR/want.screen" "$E2E_DIR/table.letter"
    check "letter: one table, no second" "$shot" \
      test "$(grep -cF "$TITLE" "$shot")" = 1
    check "letter: never on the screen" "$shot" \
      test "$(letters "$shot")" = "$seen"
    mode_kept letter "$run"
  fi
fi
tm kill-server

# --- Enter typed mid-scan, then q at the second prompt.
run="$E2E_DIR/enter"; mkdir "$run"; shot="$E2E_DIR/shot.enter"
run_pane "$run"
if mid_scan Enter "$shot"; then
  tm send-keys Enter
  if gate "Enter: a second table follows" "$shot" wait_screen "$PROMPT" 2 "$shot"; then
    nth_table 1 "$shot" >"$E2E_DIR/table.enter1"
    check_same "Enter: the first table, no empty line in it" \
      "$E2E_DIR/want.screen" "$E2E_DIR/table.enter1"
    nth_table 2 "$shot" >"$E2E_DIR/table.enter2"
    check_same "Enter: the second table" \
      "$E2E_DIR/want.screen" "$E2E_DIR/table.enter2"
    tm send-keys q
    if gate "Enter: q ends the program" "$shot" wait_file "$run/after"; then
      check "Enter: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
      mode_kept Enter "$run"
    fi
  fi
fi
tm kill-server

# --- Ctrl+C mid-scan: signals stay on outside the key read.
run="$E2E_DIR/intr"; mkdir "$run"; shot="$E2E_DIR/shot.intr"
run_pane "$run"
if mid_scan Ctrl+C "$shot"; then
  tm send-keys C-c
  if gate "Ctrl+C: the program ends" "$shot" wait_file "$run/after"; then
    check "Ctrl+C: it died of SIGINT (status 130)" "$run/exit" \
      grep -qx 130 "$run/exit"
    screen "$shot"
    check "Ctrl+C: at once, before the prompt" "$shot" \
      test "$(grep -cF "$PROMPT" "$shot")" = 0
    mode_kept Ctrl+C "$run"
  fi
fi
tm kill-server

# --- Ctrl+Z mid-scan in an interactive shell, the shell's own command, fg.
run="$E2E_DIR/susp"; mkdir "$run"; shot="$E2E_DIR/shot.susp"
tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" -e PS1='$ ' \
  -e HISTFILE=/dev/null bash --norc --noprofile -i
tty="$(tm display-message -p '#{pane_tty}')"
# typed COMMAND: types a command line at the shell.
typed() { tm send-keys -l "$1"; tm send-keys Enter; }
typed "stty -g >$run/before; echo ready"
if gate "Ctrl+Z: the shell is ready" "$shot" wait_screen ready 2 "$shot"; then
  typed "$SMSPROBE_BIN"
  if mid_scan Ctrl+Z "$shot"; then
    tm send-keys C-z
    if gate "Ctrl+Z: the program stops" "$shot" wait_screen Stopped 1 "$shot"; then
      typed "stty -g >$run/stopped; echo checked"
      if gate "Ctrl+Z: the shell runs a command" "$shot" \
        wait_screen checked 2 "$shot"; then
        check_same "Ctrl+Z: the shell's commands get the terminal as before" \
          "$run/before" "$run/stopped"
      fi
      typed "fg; echo \"\$?\" >$run/exit; stty -g >$run/after"
      # After fg the terminal is quiet again while the scan goes on (its
      # mode seen from outside the pane; the key read's raw mode at the
      # prompt would be no proof).
      quiet=""
      for ((i = 0; i < 100; i++)); do
        if stty -a -F "$tty" | grep -qE '(^| )-echo( |$)'; then
          screen "$shot"
          [[ "$(grep -cF "$PROMPT" "$shot")" == 0 ]] && quiet=yes
          break
        fi
        sleep 0.1
      done
      if gate "fg: echo is off again mid-scan" "$shot" test -n "$quiet"; then
        seen="$(letters "$shot")"
        tm send-keys -l z
        if gate "fg: a letter ends the program" "$shot" wait_file "$run/after"; then
          check "fg: exit status 0" "$run/exit" grep -qx 0 "$run/exit"
          screen "$shot"
          check "fg: the prompt was shown" "$shot" \
            test "$(grep -cF "$PROMPT" "$shot")" = 1
          check "fg: the letter never on the screen" "$shot" \
            test "$(letters "$shot")" = "$seen"
          mode_kept "Ctrl+Z and fg" "$run"
        fi
      fi
    fi
  fi
fi

e2e_done
