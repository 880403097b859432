# Simulated modems on pseudo-terminals, for everything that probes them: the
# scripts (demo, bench), the end-to-end and virtual machine tests, and
# tools/screenshot.sh. Sourced; it needs nothing else of scripts/lib. The
# scripts have it through common.sh; the tests source it from the source
# tree that ctest names (SOURCE_DIR).

# STANDARD_PERSONAS: the standard mix of modems: one that answers at 9600,
# one that answers only at 115200, one without a SIM card, one that never
# answers. scripts/demo shows it, scripts/bench repeats it, the end-to-end
# tests expect its table and the README's pictures are made of it.
STANDARD_PERSONAS=(standard fast-only no-sim silent)
# MISSING_PORT: a port name with no device behind it, listed after the
# standard mix by scripts/demo and by the README's pictures, so that both show
# the same five rows (the last one 不可用).
MISSING_PORT=pts/999999

# sims_start SIM DIR MODEM...: one modem simulator (the program SIM) per MODEM,
# all started at once, their output in DIR; waits (up to 10 s each) until
# each has printed the name of its pseudo-terminal. A MODEM is modem_sim's
# arguments for one simulator, separated by blanks: a persona, with its
# options before it ("--hang-up-after 1 standard"). Sets SIM_PORTS to the
# pseudo-terminals' names (pts/N, in the MODEMs' order) and adds the
# simulators to SIM_PIDS, for sims_stop. A simulator that does not start is
# shown and fails the call.
SIM_PIDS=()
sims_start() {
  local sim="$1" dir="$2" first="${#SIM_PIDS[@]}" i t name out
  shift 2
  local modems=("$@") args
  SIM_PORTS=()
  for i in "${!modems[@]}"; do
    read -r -a args <<<"${modems[i]}"
    "$sim" "${args[@]}" >"$dir/sim.$((first + i))" 2>&1 &
    SIM_PIDS+=("$!")
  done
  for i in "${!modems[@]}"; do
    out="$dir/sim.$((first + i))"
    for ((t = 0; t < 100; t++)); do
      [[ "$(head -n 1 "$out" 2>/dev/null)" == pts/* ]] && break
      kill -0 "${SIM_PIDS[first + i]}" 2>/dev/null || break
      sleep 0.1
    done
    name="$(head -n 1 "$out" 2>/dev/null || true)"
    if [[ "$name" != pts/* || ! -e "/dev/$name" ]]; then
      cat "$out" >&2 2>/dev/null || true
      echo "modem_sim ${modems[i]} did not start" >&2
      return 1
    fi
    SIM_PORTS+=("$name")
  done
}

# sims_stop: stops every simulator that sims_start started, and waits for
# them.
sims_stop() {
  local pid
  for pid in "${SIM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SIM_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SIM_PIDS=()
}
