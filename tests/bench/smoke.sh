#!/usr/bin/env bash
# scripts/bench still works: a short run on the binaries of this build tree
# gives one well-formed row per size, whose figures agree with each other.
# Nothing here judges the times themselves; that is the benchmark's reader's
# job, on a quiet machine.
set -euo pipefail
: "${SOURCE_DIR:?}" "${SMSPROBE_BUILD_DIR:?}"
export SMSPROBE_BUILD_DIR
bench="$SOURCE_DIR/scripts/bench"
dir="$(mktemp -d /tmp/bench-smoke.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# Arguments it must refuse before it starts anything.
for bad in "--sizes 0" "--sizes 1,x" "--sizes" "--runs 0" "--runs -1" "--nope" \
  "--crowd" "--crowd 5" "--crowd 5,2" "--crowd x,20" "--crowd 5,20,nope" \
  "--crowd 5,20," "--mix" "--mix Standard" "--mix standard,,silent"; do
  rc=0
  # shellcheck disable=SC2086 # the words are the arguments
  bash "$bench" $bad >"$dir/out" 2>"$dir/err" || rc=$?
  if [[ "$rc" == 2 ]] && grep -q '^usage:' "$dir/err"; then
    echo "ok   refuses: $bad"
  else
    fail "refuses: $bad (exit $rc)"
    cat "$dir/err"
  fi
done

# Two runs per size, so the median is the mean of the two.
rc=0
bash "$bench" --sizes 1,2 --runs 2 >"$dir/out" 2>"$dir/err" || rc=$?
cat "$dir/out"
if [[ "$rc" != 0 ]]; then
  fail "scripts/bench --sizes 1,2 --runs 2 ended with $rc"
  cat "$dir/err"
fi

# A row: ports, wall s, floor s, ratio, over ms, CPU ms, CPU %, RSS MiB.
# Its derived figures must follow from the others (to their rounding), and
# the floor of two ports (the second answers only at 115200, after a time-out
# at 9600) must be longer than that of the first alone.
awk '
  $1 == "ports" { header = 1; next }
  header && NF > 0 {
    if (NF != 8) { print "FAIL row of " NF " fields: " $0; bad++; next }
    for (i = 1; i <= NF; i++) {
      if ($i !~ /^-?[0-9]+(\.[0-9]+)?$/) { print "FAIL not a number: " $i; bad++ }
    }
    n = $1; seen[n] = 1; floor[n] = $3
    if ($2 <= 0 || $3 <= 0 || $8 <= 0) { print "FAIL zero figure: " $0; bad++ }
    if ($4 < $2 / $3 - 0.001 || $4 > $2 / $3 + 0.001) { print "FAIL ratio: " $0; bad++ }
    if ($5 < ($2 - $3) * 1000 - 1 || $5 > ($2 - $3) * 1000 + 1) { print "FAIL over: " $0; bad++ }
    if ($6 < 0 || $7 < $6 / ($2 * 10) - 0.005 || $7 > $6 / ($2 * 10) + 0.005) { print "FAIL cpu share: " $0; bad++ }
  }
  END {
    if (!seen[1] || !seen[2]) { print "FAIL rows for 1 and 2 ports missing"; bad++ }
    else if (floor[2] <= floor[1]) { print "FAIL floor does not grow with the ports"; bad++ }
    if (bad) exit 1
    print "ok   rows well formed"
  }' "$dir/out" || fails=$((fails + 1))

# Every port at once: a second section of rows, whose floor for two ports
# (one answering, one silent) is the slower of the two alone, below the
# floor of the two one after another.
rc=0
bash "$bench" --sizes 1,2 --runs 1 --mix standard,silent --parallel >"$dir/parallel" 2>"$dir/err" || rc=$?
cat "$dir/parallel"
if [[ "$rc" != 0 ]]; then
  fail "scripts/bench --sizes 1,2 --runs 1 --mix standard,silent --parallel ended with $rc"
  cat "$dir/err"
fi
awk '
  BEGIN { at_once = 0 }
  /^every port at once/ { at_once = 1; next }
  $1 == "ports" { next }
  NF == 8 && $1 ~ /^[0-9]+$/ { floor[at_once, $1] = $3 }
  END {
    if (floor[0, 2] == "" || floor[1, 1] == "" || floor[1, 2] == "") {
      print "FAIL the rows of both sections are not all there"; exit 1
    }
    if (floor[1, 1] != floor[0, 1]) { print "FAIL one port: at once is not its own turn"; bad++ }
    if (floor[1, 2] < floor[1, 1]) { print "FAIL two ports at once take less than the first"; bad++ }
    if (floor[1, 2] >= floor[0, 2]) { print "FAIL two ports at once take as long as one after another"; bad++ }
    if (bad) exit 1
    print "ok   at once: rows well formed, the floor the slowest port'"'"'s"
  }' "$dir/parallel" || fails=$((fails + 1))

# With the details: a section of rows whose floor is above the one without
# them (the modem answers, and is asked more), and a cost line per size made
# of the two rows' walls; at once the same again.
rc=0
bash "$bench" --sizes 1 --runs 1 --mix ec25 --details --parallel >"$dir/details" 2>"$dir/err" || rc=$?
cat "$dir/details"
if [[ "$rc" != 0 ]]; then
  fail "scripts/bench --sizes 1 --runs 1 --mix ec25 --details --parallel ended with $rc"
  cat "$dir/err"
fi
awk '
  /^every port at once \(smsprobe -p\)/ { section = "p"; next }
  /^with the details/ { section = "d"; next }
  /^every port at once with the details/ { section = "pd"; next }
  /^cost of the details, one after another/ { cost = "d"; next }
  /^cost of the details, every port at once/ { cost = "pd"; next }
  $1 == "ports" { next }
  NF == 8 && $1 == "1" { wall[section == "" ? "-" : section] = $2; floor[section == "" ? "-" : section] = $3; next }
  $1 == "1" && $2 == "ports:" {
    seen[cost] = 1
    base = cost == "d" ? "-" : "p"
    want = sprintf("%+.0f", (wall[cost] - wall[base]) * 1000)
    if ($4 + 0 < want - 1.5 || $4 + 0 > want + 1.5) {
      print "FAIL " cost ": cost " $4 " ms is not the rows difference " want " ms"; bad++
    }
  }
  END {
    if (floor["d"] == "" || floor["pd"] == "") { print "FAIL the details rows are missing"; exit 1 }
    if (floor["d"] <= floor["-"]) { print "FAIL the floor with the details is not above it"; bad++ }
    if (floor["pd"] != floor["d"]) { print "FAIL one port at once with the details is not its own turn"; bad++ }
    if (!seen["d"] || !seen["pd"]) { print "FAIL a cost line is missing"; bad++ }
    if (bad) exit 1
    print "ok   details: rows and cost lines well formed"
  }' "$dir/details" || fails=$((fails + 1))

# With a crowd of other processes, of each kind: the rows again, and a cost
# line per size made of the two rows' figures, its ratio theirs.
for kind in mixed sockets null; do
  rc=0
  bash "$bench" --sizes 1 --runs 1 --crowd "20,20,$kind" >"$dir/crowd" 2>"$dir/err" || rc=$?
  cat "$dir/crowd"
  if [[ "$rc" != 0 ]]; then
    fail "scripts/bench --sizes 1 --runs 1 --crowd 20,20,$kind ended with $rc"
    cat "$dir/err"
  fi
  awk -v kind="$kind" '
    $0 ~ "^with 20 other processes holding 20 descriptors each, " kind " " { crowd = 1; next }
    $1 == "ports" { next }
    $1 == "1" && NF == 8 { if (crowd) with = $2; else without = $2; cpu[crowd] = $6; next }
    $1 == "1" && $2 == "ports:" {
      seen = 1
      want = sprintf("%+.0f", (with - without) * 1000)
      got = $4
      ratio = $9; sub(/\),$/, "", ratio)
      if (with == "" || without == "") { print "FAIL a row is missing"; bad++ }
      else if (got + 0 < want - 1.5 || got + 0 > want + 1.5) {
        print "FAIL cost " got " ms is not the rows difference " want " ms"; bad++
      } else if (ratio + 0 < with / without - 0.002 || ratio + 0 > with / without + 0.002) {
        print "FAIL ratio " ratio " is not " with " / " without; bad++
      }
    }
    END {
      if (!crowd) { print "FAIL no crowd section of " kind; bad++ }
      if (!seen) { print "FAIL no cost line"; bad++ }
      if (bad) exit 1
      print "ok   crowd of " kind ": rows and cost line well formed"
    }' "$dir/crowd" || fails=$((fails + 1))
done

if ((fails > 0)); then
  echo "bench smoke: $fails check(s) failed"
  exit 1
fi
echo "bench smoke: all checks passed"
