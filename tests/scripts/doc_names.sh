#!/usr/bin/env bash
# The docs' check (scripts/lib/doc_names.py, which scripts/lint runs) on docs
# of its own: every made-up name and path is named with its line, and what
# the tree has, in every form the docs write it, and what is no code name
# (options, commands, bytes, the system's paths) pass.
set -euo pipefail
: "${SOURCE_DIR:?}"
dir="$(mktemp -d /tmp/doc-names.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
fails=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; fails=$((fails + 1)); }
check() { python3 "$SOURCE_DIR/scripts/lib/doc_names.py" "$@"; }

# The tree's names and paths as the docs write them, and texts that are no
# code name: none is reported.
cat >"$dir/real.md" <<'MD'
`PortRecord`, `sim::RunTool`, `Port::heldByOther`, `IdentifyPort(NAME)`,
`atFlag[7]`, `kOptions`, `heardSome`, `need_package`, `SMSPROBE_TESTS`,
`TurnBound.IsMadeOfTheSettingsTheToolUses`, `linux_parallel`, `threads_test`
`ports/port_list.h`, `tests/e2e/`, `lib/trace.bash`, `errors.cpp`,
`tests/*_test.cpp`, `tests/e2e/NAME.sh`, `smsprobe_version.h`, `windows.h`
`--json`, `-p`, `AT+CCID`, `"filure"`, `tty`, `ENOENT`, `HANDLE`, `C.UTF-8`,
`scripts/test --help`, `CREAD \| CLOCAL`, `/dev/ttyUSB0`, `/proc/PID/fd/*`,
`build/linux`, `dist/`, `pts/3`, `~/.wine`, `../../NAME`, `.cpp`
MD
if out="$(check "$dir/real.md" 2>&1)"; then
  ok "the tree's names and paths, and no code names, pass"
else
  fail "names the tree has, or no code names, reported:"
  echo "$out"
fi

# Made-up names and paths, one of each form: each is reported, by its line.
# (Each is written here with an @ that the doc loses, so that this file,
# which is the tree's, does not hold them.)
sed 's/@//g' >"$dir/made_up.md" <<'MD'
`PortRecord@Table`
`sim::RunTool@Twice`
`Port::heldBy@Nobody`
`IdentifyPort@Again(NAME)`
`kMadeUp@Options`
`need_made_up@_package`
`PortListTest.NoSuchTest@AtAll`
`ports/port_table@.cpp`
`tests/*_spec@.cpp`
`no_such_source@.cpp`
`tests/no_such@_folder/`
MD
want="$(printf '%s\n' 1 2 3 4 5 6 7 8 9 10 11)"
out="$(check "$dir/made_up.md" 2>&1)" && rc=0 || rc=$?
got="$(sed -n 's/^[^:]*made_up\.md:\([0-9]*\): .*/\1/p' <<<"$out")"
if [[ "$rc" == 1 && "$got" == "$want" ]]; then
  ok "every made-up name and path is reported, and the check fails"
else
  fail "made-up names (status $rc):"
  echo "$out"
fi

if ((fails > 0)); then
  echo "doc names: $fails check(s) failed"
  exit 1
fi
echo "doc names: all checks passed"
