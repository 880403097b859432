# The holder search of the .exe on a machine with many handles, under Wine:
# how long a scan's look at the system's handle list takes when a port is
# busy, with BENCH_HANDLES (100,000) handles held by another process beside
# the holder's, and what it names.
#
# A Wine process (lib/port_holder.cpp) holds COM21, a pty made busy outside
# Wine (lib/exclusive_ptys.py); COM22 is held outside Wine alone, a holder
# no handle shows, for which the search looks at every handle it may; a
# crowd (handle_crowd.cpp) holds the handles:
#   none   no crowd: the Wine prefix's own processes alone
#   mix    a machine's kinds: of every ten, seven events, one registry key,
#          one file open for reading, one for reading and writing
#   files  every handle a file open for reading and writing, as a port is:
#          the most the search looks at
# For each, holder_search.exe (the .exe's own FindHandleHolders,
# platform/windows/handle_holders.cpp, compiled in) runs the search BENCH_RUNS
# times for each busy port, and smsprobe.exe --json scans both as many
# times. A row gives the medians: each search alone, in milliseconds, and
# what it saw and named, and the whole scan's wall time, with what the crowd
# adds to it.
#
# The search is bounded by design (kHolderSearchMs, then the scan goes on),
# and the holder's process, with its few handles, is looked at before the
# crowd's; it ends at the first holder of each port. Nothing here judges a
# time (the figures are the reader's, on a quiet machine); the checks are
# that every search named COM21's holder and none named one of COM22.
source "$SOURCE_DIR/tests/e2e/lib/wine.bash"
need python3 x86_64-w64-mingw32-g++-win32
wine_without_caps
HANDLES="${BENCH_HANDLES:-100000}"
RUNS="${BENCH_RUNS:-5}"

cxx=(x86_64-w64-mingw32-g++-win32 -O2 -static -s -std=c++17 -I "$SOURCE_DIR")
build() {
  local exe="$1"
  shift
  "${cxx[@]}" -o "$E2E_DIR/$exe" "$@" >"$E2E_DIR/cc.$exe.log" 2>&1 ||
    { cat "$E2E_DIR/cc.$exe.log"; die "$exe did not build"; }
}
build port_holder.exe "$SOURCE_DIR/tests/e2e/lib/port_holder.cpp"
build handle_crowd.exe "$SOURCE_DIR/tests/bench/handle_crowd.cpp"
build holder_search.exe "$SOURCE_DIR/tests/bench/holder_search.cpp" \
  "$SOURCE_DIR/platform/windows/handle_holders.cpp" \
  "$SOURCE_DIR/platform/windows/handle_list.cpp" \
  "$SOURCE_DIR/platform/windows/device_nodes.cpp" \
  "$SOURCE_DIR/platform/windows/device_tree.cpp" -lsetupapi

wine_exclusive_ptys 2
wine_map_ports "COM21=${EXCLUSIVE_PTYS[0]}" "COM22=${EXCLUSIVE_PTYS[1]}"
wine_hold_port "$E2E_DIR/port_holder.exe" COM21
wine_make_exclusive
: >"$E2E_DIR/crowd.dat"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-6s %8s %-5s %10s %-16s %-22s %9s %9s\n' crowd handles port search sight named scan added
base_scan=""
for crowd in none mix files; do
  if [[ "$crowd" != none ]]; then
    rm -f "$E2E_DIR/crowd.stop"
    wine "$E2E_DIR/handle_crowd.exe" "$crowd" "$HANDLES" "$(winpath "$E2E_DIR/crowd.dat")" \
      "$(winpath "$E2E_DIR/crowd.stop")" >"$E2E_DIR/crowd.$crowd" 2>&1 &
    crowd_pid=$!
    for ((t = 0; t < 1200; t++)); do
      grep -q '^ready' "$E2E_DIR/crowd.$crowd" 2>/dev/null && break
      sleep 0.1
    done
    held="$(sed -n 's/^ready \([0-9]*\).*/\1/p' "$E2E_DIR/crowd.$crowd")"
    check "$crowd: the crowd holds its $HANDLES handles (held ${held:-none})" \
      "$E2E_DIR/crowd.$crowd" test "${held:-0}" = "$HANDLES"
  else
    held=0
  fi
  rows=()
  for port in COM21 COM22; do
    found="$E2E_DIR/search.$crowd.$port"
    wine "$E2E_DIR/holder_search.exe" "$port" "$RUNS" 2>&1 | tr -d '\r' >"$found" || true
    if [[ "$port" == COM21 ]]; then
      check "$crowd: every search named COM21's holder" "$found" \
        test "$(grep -c "^run [0-9.]* named $HOLDER_PID:port_holder.exe\$" "$found")" = "$RUNS"
    else
      check "$crowd: no search named a holder of COM22" "$found" \
        test "$(grep -c '^run [0-9.]* \(out-of-sight\|cut\) -$' "$found")" = "$RUNS"
    fi
    search="$(awk '/^run / { print $2 }' "$found" | median)"
    sight="$(awk '/^run / { print $3 }' "$found" | sort | uniq -c |
      awk '{ printf "%s%s:%s", sep, $2, $1; sep = "," }')"
    named="$(awk '/^run / { print $4 }' "$found" | sort -u | paste -sd, -)"
    rows+=("$(printf '%-6s %8s %-5s %8s ms %-16s %-22s' "$crowd" "$held" "$port" \
      "$search" "$sight" "$named")")
  done
  : >"$E2E_DIR/scans.$crowd"
  for ((run = 0; run < RUNS; run++)); do
    start=$(date +%s%N)
    wine "$SMSPROBE_EXE" --json </dev/null >"$E2E_DIR/scan.json" 2>/dev/null || true
    echo $((($(date +%s%N) - start) / 1000000)) >>"$E2E_DIR/scans.$crowd"
  done
  check "$crowd: the scan's record of COM21 names the holder" "$E2E_DIR/scan.json" \
    grep -q "\"holders\": \[{\"pid\": $HOLDER_PID, \"command\": \"port_holder.exe\"}\]" "$E2E_DIR/scan.json"
  scan="$(median <"$E2E_DIR/scans.$crowd")"
  [[ -n "$base_scan" ]] || base_scan="$scan"
  printf '%s %6s ms %6s ms\n' "${rows[0]}" "$scan" "$((scan - base_scan))"
  printf '%s\n' "${rows[1]}"
  if [[ "$crowd" != none ]]; then
    touch "$E2E_DIR/crowd.stop"
    wait "$crowd_pid" || true
  fi
done
wine_done
