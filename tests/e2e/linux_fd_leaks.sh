# The Linux binary keeps no descriptor from one scan to the next: in tmux, the
# descriptors it has open at the prompt after the first scan and after 20
# rescans are the same. The ports take every way a port is opened or
# refused: a modem that answers, a device that is no terminal (refused
# before any open: no descriptor of it ever), and a name that does not open.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" tmux

RESCANS=20
e2e_sims standard
modem="$SIM_PTY"
# A device that is no terminal, and so never opened.
device=full
list="$modem,$device,pts/999999"
[[ ! -e /dev/pts/999999 ]] || die "/dev/pts/999999 exists here"

# The pane records the program's pid and runs it in its place.
cat >"$E2E_DIR/pane.sh" <<'PANE'
echo "$$" >"$2/pid"
exec "$1"
PANE

tmux_start -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" \
  bash --norc --noprofile "$E2E_DIR/pane.sh" "$SMSPROBE_BIN" "$E2E_DIR"
shot="$E2E_DIR/screen"
if gate "the first table ends in the prompt" "$shot" wait_screen "$PROMPT" 1 "$shot" &&
  gate "the program's pid is known" "" wait_file "$E2E_DIR/pid"; then
  pid="$(cat "$E2E_DIR/pid")"
  fds "$pid" "$E2E_DIR/fds.first"
  # The count means something only if it sees the ports held at the prompt.
  check "at the prompt the modem's port is open" \
    "$E2E_DIR/fds.first" grep -qE "/dev/$modem\$" "$E2E_DIR/fds.first"
  check "at the prompt /dev/$device, no terminal, is not open" "$E2E_DIR/fds.first" \
    test -z "$(grep -E "/dev/$device\$" "$E2E_DIR/fds.first")"
  scans=1
  for ((i = 1; i <= RESCANS; i++)); do
    tm send-keys Enter
    wait_screen "$PROMPT" $((i + 1)) "$shot" || break
    scans=$((scans + 1))
  done
  check "$RESCANS rescans, each ends in the prompt ($((scans - 1)) did)" "$shot" \
    test "$scans" = $((RESCANS + 1))
  fds "$pid" "$E2E_DIR/fds.last"
  check_same "after $RESCANS rescans the same descriptors are open" \
    "$E2E_DIR/fds.first" "$E2E_DIR/fds.last"
  # A port's descriptor that leaks keeps the port locked, so that later scans
  # cannot open it and leak no more: the count alone would hide it, the table
  # shows it.
  nth_table 1 "$shot" >"$E2E_DIR/table.first"
  nth_table $((RESCANS + 1)) "$shot" >"$E2E_DIR/table.last"
  check_same "after $RESCANS rescans the same table" \
    "$E2E_DIR/table.first" "$E2E_DIR/table.last"
  tm send-keys q
  check "q ends the program" "" wait_gone "$pid"
fi

e2e_done
