# Shared helpers of the end-to-end scripts (sourced, never run on its own).
#
# Every script runs the real binaries: SMSPROBE_BIN (Linux), MODEM_SIM_BIN
# (the modem simulator on a pty), SMSPROBE_EXE (the Windows build, under
# Wine). Each one gets its own temp dir; every process it starts is stopped
# by the EXIT trap however the script ends. SOURCE_DIR is the source tree,
# where the simulators' launcher and the standard mix of modems are
# (scripts/lib/sims.sh, shared with the project's scripts).
set -euo pipefail
: "${SOURCE_DIR:?SOURCE_DIR, the source tree, is not set (ctest sets it)}"
source "$SOURCE_DIR/scripts/lib/sims.sh"

# The expected texts are built byte by byte, so the script's own printf
# counts bytes, as the tool's does.
export LC_ALL=C
unset LANG LC_CTYPE LANGUAGE || true

# E2E_VARIANT names a second run of the same script (against the 32-bit
# .exe, say), so that its temp dir, Wine prefix and tmux socket are its own.
E2E_NAME="$(basename "$0" .sh)${E2E_VARIANT:+.$E2E_VARIANT}"
E2E_DIR="$(mktemp -d "/tmp/e2e-$E2E_NAME.XXXXXX")"
E2E_CLEANUPS=()
E2E_FAILS=0

e2e_cleanup() {
  local c
  for c in "${E2E_CLEANUPS[@]}"; do eval "$c" >/dev/null 2>&1 || true; done
  sims_stop
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM HUP

# Runs CMD at exit, before the simulators are stopped.
e2e_at_exit() { E2E_CLEANUPS=("$1" "${E2E_CLEANUPS[@]}"); }

die() { echo "$E2E_NAME: $*" >&2; exit 1; }

# The tool's fixed figures, each read from the one header that defines it,
# so that no script keeps a copy (tests/fixed_figures_test.cpp is the one
# test that does). tool_figure HEADER NAME: the value VALUE of the line
# "constexpr TYPE NAME = VALUE;" of HEADER (below SOURCE_DIR).
tool_figure() {
  local value
  value="$(sed -n "s/^constexpr [A-Za-z0-9_ ]* $2\(\[\]\)\{0,1\} = \(.*\);.*/\2/p" \
    "$SOURCE_DIR/$1")"
  [[ -n "$value" ]] || die "no figure $2 in $1"
  printf '%s' "$value"
}
# DEVICE_PREFIX: what the list puts before each port's name (\\.\).
DEVICE_PREFIX="$(tool_figure platform/port_name_length.h kDevicePrefix)"
DEVICE_PREFIX="${DEVICE_PREFIX#\"}"
DEVICE_PREFIX="$(printf '%b' "${DEVICE_PREFIX%\"}")"
# DEVICE_PREFIX_RE: the same as a regular expression (grep, sed, awk).
DEVICE_PREFIX_RE="$(printf '%s' "$DEVICE_PREFIX" | sed 's/[][\.*^$]/\\&/g')"
# The ports' time-outs (kPortTimeouts, serial/serial_line.h, in
# COMMTIMEOUTS's order) and the most a read of a reply takes (kReplyMaxBytes,
# probe/probe.h): READ_GAP_MS, how long after its last byte a read ends;
# REPLY_BYTES; READ_ALLOWANCE_MS, a reply's read's whole allowance.
IFS=', ' read -r READ_GAP_MS READ_PER_BYTE_MS READ_CONSTANT_MS _ _ \
  <<<"$(tool_figure serial/serial_line.h kPortTimeouts | tr -d '{}')"
REPLY_BYTES="$(tool_figure probe/probe.h kReplyMaxBytes)"
[[ "$READ_GAP_MS$READ_PER_BYTE_MS$READ_CONSTANT_MS$REPLY_BYTES" =~ ^[0-9]+$ ]] ||
  die "the time-outs or the reply's size are no figures"
READ_ALLOWANCE_MS=$((READ_CONSTANT_MS + READ_PER_BYTE_MS * REPLY_BYTES))
# The table's rules' width (kRuleWidth, console/texts.h).
RULE_WIDTH="$(tool_figure console/texts.h kRuleWidth)"
# The tool's exit statuses (platform/exit_status.h).
STATUS_DONE="$(tool_figure platform/exit_status.h kStatusDone)"
STATUS_NONE_ANSWERED="$(tool_figure platform/exit_status.h kStatusNoneAnswered)"
STATUS_UNKNOWN_ARGUMENT="$(tool_figure platform/exit_status.h kStatusUnknownArgument)"
STATUS_WRITE_ERROR="$(tool_figure platform/exit_status.h kStatusWriteError)"

# cannot_run REASON: this machine cannot take the test: a failure under CI,
# where nothing may be skipped, otherwise the test is reported as skipped
# (77), with the reason.
cannot_run() {
  if [[ "${CI:-}" == true ]]; then
    die "$1 (CI=true: not skipping)"
  fi
  echo "$E2E_NAME: SKIPPED: $1" >&2
  exit 77
}

# need TOOL-OR-FILE...: each is there, or cannot_run.
need() {
  local what
  for what in "$@"; do
    if [[ "$what" == /* ]]; then
      [[ -e "$what" ]] && continue
    elif command -v "$what" >/dev/null 2>&1; then
      continue
    fi
    cannot_run "required '$what' is missing"
  done
}

# check_same NAME EXPECTED_FILE ACTUAL_FILE: byte-for-byte; on a mismatch
# shows both (cat -A, so bytes and line ends are visible) and their diff.
# A failed check is counted and the script goes on, so related checks all
# report; e2e_done sets the status.
check_same() { check_same_ "$@" || true; }
check_same_() {
  local name="$1" want="$2" got="$3"
  if cmp -s "$want" "$got"; then
    echo "ok   $name"
    return 0
  fi
  echo "FAIL $name"
  echo "--- expected ($want), cat -A:"
  cat -A "$want"
  echo "--- actual ($got), cat -A:"
  cat -A "$got"
  echo "--- diff:"
  diff <(cat -A "$want") <(cat -A "$got") || true
  E2E_FAILS=$((E2E_FAILS + 1))
  return 1
}

# check NAME SHOW_FILE COMMAND...: runs COMMAND; if it fails, shows the file.
# gate: the same, and returns the outcome, for the checks that later ones
# depend on (if gate ...; then ...).
check() { gate "$@" || true; }
gate() {
  local name="$1" show="$2"
  shift 2
  if "$@"; then
    echo "ok   $name"
    return 0
  fi
  echo "FAIL $name"
  if [[ -n "$show" && -e "$show" ]]; then
    echo "--- $show:"
    cat "$show"
  fi
  E2E_FAILS=$((E2E_FAILS + 1))
  return 1
}

e2e_done() {
  if ((E2E_FAILS > 0)); then
    echo "$E2E_NAME: $E2E_FAILS check(s) failed"
    exit 1
  fi
  echo "$E2E_NAME: all checks passed"
}

# e2e_sims MODEM...: simulated modems, one per MODEM (a persona, with
# modem_sim's options before it, as one word: "--hang-up-after 1 standard"),
# started by sims_start; their ptys (e.g. pts/3) are left in SIM_PORTS, in
# order, the first one also in SIM_PTY. They are stopped at exit.
e2e_sims() {
  sims_start "$MODEM_SIM_BIN" "$E2E_DIR" "$@" || die "a simulated modem did not start"
  SIM_PTY="${SIM_PORTS[0]}"
}

# e2e_standard_sims: the standard mix of modems (STANDARD_PERSONAS) that
# the Linux scripts probe, by e2e_sims, and a port that does not exist;
# sets PERSONAS, PORTS, MISSING and PORT_LIST.
e2e_standard_sims() {
  PERSONAS=("${STANDARD_PERSONAS[@]}")
  e2e_sims "${PERSONAS[@]}"
  PORTS=("${SIM_PORTS[@]}")
  MISSING=$MISSING_PORT
  [[ ! -e /dev/$MISSING ]] || die "/dev/$MISSING exists here"
  PORT_LIST="$(IFS=,; echo "${PORTS[*]},$MISSING")"
}

# typical_table_body: the table for e2e_standard_sims, from the title to
# the missing port's row. The missing port fails to open during the opening
# pass, before any rule.
typical_table_body() {
  table_head
  printf 'filure'
  local i
  for i in "${!PERSONAS[@]}"; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${PERSONAS[$i]}" "$DEVICE_PREFIX${PORTS[$i]}"
  done
  printf '%s\n' "$RULE_DASH"
  unavailable_turn "$DEVICE_PREFIX$MISSING"
}

# scan_alone BIN PORTS OUT ERR [PREFIX...]: one scan of SMSPROBE_PORTS=PORTS
# by BIN without a terminal (the C locale, no conversion), run through
# PREFIX (setpriv ..., say) if given, in a session of its own: its standard
# output in OUT, its error in ERR, its exit status in SCAN_RC.
scan_alone() {
  local bin="$1" ports="$2" out="$3" err="$4"
  shift 4
  SCAN_RC=0
  env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$ports" \
    "$@" setsid -w "$bin" </dev/null >"$out" 2>"$err" || SCAN_RC=$?
}

# The tool's fixed texts, as the GBK bytes it prints.
GBK_TITLE=$'                        Quellmar\xB6\xCC\xD0\xC5\xC9\xE8\xB1\xB8\xBC\xEC\xB2\xE2\xB9\xA4\xBE\xDF'
# The rules, as wide as the tool's (RULE_WIDTH, above).
RULE_EQ="$(printf "%${RULE_WIDTH}s" '' | tr ' ' '=')"
RULE_DASH="$(printf "%${RULE_WIDTH}s" '' | tr ' ' '-')"
GBK_HEADER="$(printf '%-13s%-12s%-10s%-26s%-10s' \
  $'\xB6\xCB\xBF\xDA\xBA\xC5' $'\xB6\xCB\xBF\xDA\xCB\xD9\xC2\xCA' \
  $'AT\xB1\xEA\xCA\xB6' $'SMS\xBF\xA8\xBA\xC5' $'\xD0\xC5\xBA\xC5\xC7\xBF\xB6\xC8')"
GBK_PROMPT=$'                    \xBB\xD8\xB3\xB5\xBC\xFC\xCB\xA2\xD0\xC2   \xC8\xCE\xD2\xE2\xBC\xFC\xCD\xCB\xB3\xF6'
GBK_UNAVAILABLE=$'\xB2\xBB\xBF\xC9\xD3\xC3'
GBK_NO_AT=$'\xB2\xBBAT'
GBK_CARD_NOT_READ=$'\xCE\xB4\xB6\xC1\xBF\xA8'
GBK_NO_SIGNAL=$'\xCE\xDE\xD0\xC5\xBA\xC5'
CARD=': 89860012345678901234'
SIGNAL=': 17,99'

# Lines of the table, LF-ended (the Windows script turns them into CRLF).
table_head() { printf '%s\n%s\n%s\n' "$GBK_TITLE" "$RULE_EQ" "$GBK_HEADER"; }
# screen_foot: the foot as a screen shows it, up to the prompt (the line
# feeds after it leave no trace there).
screen_foot() { printf '%s\n\n\n%s\n' "$RULE_EQ" "$GBK_PROMPT"; }
table_foot() { screen_foot; printf '\n\n'; }
# port_cell NAME: the port's cell; a name of 13 bytes or more gets one space.
port_cell() {
  local LC_ALL=C
  if ((${#1} >= 13)); then printf '%s ' "$1"; else printf '%-13s' "$1"; fi
}
row() { port_cell "$1"; printf '%-12s%-10s%-26s%-10s\n' "${@:2}"; }

# persona_row PERSONA DEVICE: the row that persona's modem gets.
persona_row() {
  case "$1" in
    standard) row "$2" 9600 OK "$CARD" "$SIGNAL" ;;
    fast-only) row "$2" 115200 OK "$CARD" "$SIGNAL" ;;
    no-sim) row "$2" 9600 OK "$GBK_CARD_NOT_READ" "$GBK_NO_SIGNAL" ;;
    silent) row "$2" 115200 "$GBK_NO_AT" "$GBK_CARD_NOT_READ" "$GBK_NO_SIGNAL" ;;
    *) die "no expected row for persona $1" ;;
  esac
}

# What a port that cannot be opened gets between its rule and its row: the
# probe writes to the bad handle, tries the second rate, writes again.
unavailable_turn() {
  printf 'WriteComm failed with error 6.\nfilureWriteComm failed with error 6.\n'
  unavailable_row "$1"
}
unavailable_row() { port_cell "$1"; printf '%s\n' "$GBK_UNAVAILABLE"; }

# rows_as_they_come ROW MODES SEEN: reads a tool's output from a pipe; when
# the line ROW has come, writes to SEEN how many lines MODES (the --line-modes
# record of a modem probed later) had then, so that a test can tell whether
# the row came out before that modem heard its first command. The rest is
# read to the end.
rows_as_they_come() {
  local row="$1" modes="$2" seen="$3" line
  while IFS= read -r line; do
    if [[ "$line" == "$row" ]]; then
      if [[ -e "$modes" ]]; then wc -l <"$modes" >"$seen"; else echo 0 >"$seen"; fi
      break
    fi
  done
  cat >/dev/null
}

# to_utf8: GBK on stdin to UTF-8 on stdout. trim: trailing blanks cut, as
# a captured screen has them. screen_text: both, for expected screens.
to_utf8() { iconv -f GBK -t UTF-8; }
trim() { sed 's/[[:space:]]*$//'; }
screen_text() { to_utf8 | trim; }

# tmux on a socket of this script's own, with a UTF-8 locale so the pane's
# Chinese comes back as UTF-8 from capture-pane. Each tmux_start takes a
# socket of its own: a server told to quit by kill-server may still be going
# away when the next one starts, and on the same socket it can take the new
# server with it ("server exited unexpectedly").
E2E_TMUX_BASE="e2e-$E2E_NAME-$$-$RANDOM"
E2E_TMUX_SOCK="$E2E_TMUX_BASE"
E2E_TMUX_COUNT=0
tm() { LC_ALL=C.UTF-8 tmux -L "$E2E_TMUX_SOCK" -f /dev/null "$@"; }
tmux_start() {
  E2E_TMUX_COUNT=$((E2E_TMUX_COUNT + 1))
  E2E_TMUX_SOCK="$E2E_TMUX_BASE-$E2E_TMUX_COUNT"
  e2e_at_exit "LC_ALL=C.UTF-8 tmux -L '$E2E_TMUX_SOCK' kill-server 2>/dev/null"
  tm new-session -d -x 120 -y 60 "$@"
}

# screen FILE [WINDOW]: the pane (of WINDOW, else the current one), history
# included, lines joined, trailing blanks cut.
screen() { tm capture-pane -p -J -S - ${2:+-t "$2"} | trim >"$1"; }

# wait_screen TEXT COUNT FILE [WINDOW]: polls (up to 30 s) until TEXT shows
# COUNT times on the pane; the last capture is left in FILE.
wait_screen() {
  local text="$1" count="$2" file="$3" window="${4:-}" i n
  for ((i = 0; i < 300; i++)); do
    screen "$file" "$window"
    n="$(grep -cF -- "$text" "$file" || true)"
    ((n >= count)) && return 0
    sleep 0.1
  done
  return 1
}

# The title and the prompt as a UTF-8 terminal shows them.
TITLE='Quellmar短信设备检测工具'
PROMPT='回车键刷新   任意键退出'
# nth_table N FILE: the Nth table on a captured screen, title to prompt.
nth_table() {
  awk -v n="$1" -v t="$TITLE" -v p="$PROMPT" '
    index($0, t) { k++ } k == n { print } k == n && index($0, p) { exit }' "$2"
}

# modes_restored DIR: the terminal (its stty -a in DIR/stty) is canonical and
# echoing again.
modes_restored() {
  grep -qE '(^| )icanon( |$)' "$1/stty" && grep -qE '(^| )echo( |$)' "$1/stty"
}

# no_flow_control FILE: a simulator's --line-modes record (FILE) shows that
# it heard the host, and every time on a line without flow control.
no_flow_control() {
  [[ -s "$1" ]] && ! grep -vqx -- '-crtscts -ixon -ixoff' "$1"
}

# wait_gone PID: polls (up to 10 s) until the process has ended.
wait_gone() {
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# wait_file FILE: polls (up to 30 s) until FILE exists.
wait_file() {
  local i
  for ((i = 0; i < 300; i++)); do
    [[ -e "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# fds PID FILE: what each open descriptor of PID refers to, one a line.
fds() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    printf '%s -> %s\n' "${fd##*/}" "$(readlink "$fd")"
  done | sort -n >"$2"
}
