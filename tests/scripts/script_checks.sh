#!/usr/bin/env bash
# What the scripts do before they build anything, as a newcomer meets it:
# a missing build tool is named in one line by every script; the compilers'
# runtimes are looked for by the version the machine has, whatever it is;
# scripts/fuzz refuses a SECONDS that is no number of seconds. Run as an
# ordinary user would be (a stand-in `id` says uid 1000), so that nothing is
# installed.
set -euo pipefail
: "${SOURCE_DIR:?}"
dir="$(mktemp -d /tmp/script-checks.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
fails=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

mkdir "$dir/user" "$dir/next" "$dir/next-res" "$dir/next-gcc"
cat >"$dir/user/id" <<'ID'
#!/bin/sh
[ "$1" = -u ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
ID
# without DIR PATTERN: DIR gets every command of PATH whose name does not
# match PATTERN (a regular expression).
without() {
  local d f name
  mkdir "$1"
  IFS=: read -r -a path_dirs <<<"$PATH"
  for d in "${path_dirs[@]}"; do
    for f in "$d"/*; do
      name="${f##*/}"
      if [[ -x "$f" && ! "$name" =~ $2 && ! -e "$1/$name" ]]; then
        ln -s "$f" "$1/$name"
      fi
    done
  done
}
without "$dir/nocmake" '^cmake$'
without "$dir/noclang" '^clang\+\+'
# A clang and a gcc of a release to come: clang 999 with an empty resource
# folder, a gcc whose libasan.so link names libasan.so.999.
cat >"$dir/next/clang++-999" <<NEXT
#!/bin/sh
[ "\$1" = -print-resource-dir ] && { echo "$dir/next-res"; exit 0; }
exit 1
NEXT
cat >"$dir/next/g++" <<NEXT
#!/bin/sh
[ "\$1" = -print-file-name=libasan.so ] && { echo "$dir/next-gcc/libasan.so"; exit 0; }
exec /usr/bin/g++ "\$@"
NEXT
ln -s ../../../x86_64-linux-gnu/libasan.so.999 "$dir/next-gcc/libasan.so"
chmod +x "$dir/user/id" "$dir/next/clang++-999" "$dir/next/g++"

# expect_one_line NAME WANT: the run left nothing on stdout, exactly WANT on
# stderr, and failed.
expect_one_line() {
  local name="$1" want="$2"
  if [[ "$rc" != 0 && ! -s "$dir/out" && "$(cat "$dir/err")" == "$want" ]]; then
    ok "$name"
  else
    fail "$name (exit $rc)"
    echo "--- stdout:"; cat "$dir/out"; echo "--- stderr:"; cat "$dir/err"
  fi
}

# --- No cmake: each script names the package in one line and stops.
for script in run test demo bench fuzz; do
  rc=0
  env -u SMSPROBE_BUILD_DIR PATH="$dir/user:$dir/nocmake" \
    bash "$SOURCE_DIR/scripts/$script" >"$dir/out" 2>"$dir/err" </dev/null || rc=$?
  expect_one_line "scripts/$script without cmake: one line names the package" \
    "missing: install the Debian package 'cmake' (sudo apt-get install cmake)"
done

# --- The runtimes of the newest compilers there are, by their own versions.
lib="$SOURCE_DIR/scripts/lib/common.sh"
rc=0
PATH="$dir/user:$dir/next:$PATH" bash -euo pipefail -c 'source "$1"; find_clang &&
  echo "$CLANGXX"' _ "$lib" >"$dir/out" 2>"$dir/err" || rc=$?
[[ "$rc" == 0 && "$(cat "$dir/out")" == "$dir/next/clang++-999" ]] &&
  ok "find_clang takes the newest clang++-N" ||
  { fail "find_clang (exit $rc): $(cat "$dir/out" "$dir/err")"; }
rc=0
PATH="$dir/user:$dir/next:$PATH" bash -euo pipefail -c 'source "$1"; find_clang &&
  need_fuzzer_runtime' _ "$lib" >"$dir/out" 2>"$dir/err" || rc=$?
expect_one_line "the fuzzer runtime of clang 999 is asked for by its version" \
  "missing: install the Debian package 'libclang-rt-999-dev' (sudo apt-get install libclang-rt-999-dev)"
# No clang++-N at all: Debian's clang, named in one line.
rc=0
PATH="$dir/user:$dir/noclang" bash -euo pipefail -c 'source "$1"; find_clang' _ \
  "$lib" >"$dir/out" 2>"$dir/err" || rc=$?
expect_one_line "no clang++-N: Debian's clang is asked for" \
  "missing: install the Debian package 'clang' (sudo apt-get install clang)"
# Either layout of the runtimes will do.
for runtime in "linux/libclang_rt.fuzzer-$(uname -m).a" \
  "$(uname -m)-pc-linux-gnu/libclang_rt.fuzzer.a"; do
  rm -rf "$dir/next-res/lib"
  mkdir -p "$(dirname "$dir/next-res/lib/$runtime")"
  touch "$dir/next-res/lib/$runtime"
  rc=0
  PATH="$dir/user:$dir/next:$PATH" bash -euo pipefail -c 'source "$1"; find_clang &&
    need_fuzzer_runtime' _ "$lib" >"$dir/out" 2>"$dir/err" || rc=$?
  [[ "$rc" == 0 ]] && ok "a fuzzer runtime in lib/$runtime is found" ||
    fail "lib/$runtime not found: $(cat "$dir/err")"
done
rc=0
PATH="$dir/user:$dir/next:$PATH" bash -euo pipefail -c 'source "$1"; need_libasan' _ "$lib" \
  >"$dir/out" 2>"$dir/err" || rc=$?
expect_one_line "the libasan that g++ links with is asked for by its soname" \
  "missing: install the Debian package 'libasan999' (sudo apt-get install libasan999)"
rc=0
bash -euo pipefail -c 'source "$1"; need_libasan' _ "$lib" >"$dir/out" 2>"$dir/err" || rc=$?
[[ "$rc" == 0 ]] && ok "this machine's libasan is found" ||
  fail "this machine's libasan: $(cat "$dir/err")"

# --- scripts/fuzz takes one whole number of seconds, 1 or more.
for bad in abc 0 000 -5 1.5 "10 20" 1e3 9999999999 "5;true"; do
  rc=0
  # shellcheck disable=SC2086 # the words are the arguments
  PATH="$dir/user:$dir/nocmake" bash "$SOURCE_DIR/scripts/fuzz" $bad \
    >"$dir/out" 2>"$dir/err" </dev/null || rc=$?
  if [[ "$rc" == 2 ]] && grep -q '^usage: scripts/fuzz' "$dir/err"; then
    ok "scripts/fuzz refuses: $bad"
  else
    fail "scripts/fuzz $bad (exit $rc)"
    cat "$dir/err"
  fi
done
# A good one gets past the check (and then stops at the missing cmake).
rc=0
PATH="$dir/user:$dir/nocmake" bash "$SOURCE_DIR/scripts/fuzz" 030 \
  >"$dir/out" 2>"$dir/err" </dev/null || rc=$?
grep -q "'cmake'" "$dir/err" && ok "scripts/fuzz takes 030" ||
  { fail "scripts/fuzz 030 (exit $rc)"; cat "$dir/err"; }

# --- apt-get waits for the package manager's lock, and says so in one line.
# A stand-in apt-get records its arguments; a lock file of the test's own is
# held (as dpkg holds its own, with fcntl) by a child that lets go when
# told, or never is.
mkdir "$dir/apt"
cat >"$dir/apt/apt-get" <<APT
#!/bin/sh
echo "\$*" >>"$dir/apt-get.args"
APT
chmod +x "$dir/apt/apt-get"
touch "$dir/lock-frontend"
apt_run() {
  rm -f "$dir/apt-get.args"
  rc=0
  PATH="$dir/apt:$PATH" bash -euo pipefail -c 'source "$1"; APT_LOCK_FILES=("$2")
    APT_LOCK_WAIT=60; '"$1" _ "$lib" "$dir/lock-frontend" "${@:2}" \
    >"$dir/out" 2>"$dir/err" || rc=$?
}
apt_run 'apt_get install -y -qq foo'
[[ "$rc" == 0 && ! -s "$dir/err" &&
  "$(cat "$dir/apt-get.args")" == "-o DPkg::Lock::Timeout=60 install -y -qq foo" ]] &&
  ok "apt_get with the lock free: apt-get with a lock time-out, nothing said" ||
  { fail "apt_get with the lock free (exit $rc)"; cat "$dir/err" "$dir/apt-get.args"; }
python3 -c '
import fcntl, sys
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
sys.stdin.read()' "$dir/lock-frontend" "$dir/locked" < <(while [[ ! -e "$dir/release" ]]; do
  sleep 0.1; done) &
holder=$!
while [[ ! -e "$dir/locked" ]]; do sleep 0.1; done
waiting="waiting for the package manager's lock, held by process $holder (python3) (up to 60 s)..."
apt_run 'apt_get install -y -qq foo'
[[ "$rc" == 0 && "$(cat "$dir/err")" == "$waiting" &&
  "$(cat "$dir/apt-get.args")" == "-o DPkg::Lock::Timeout=60 install -y -qq foo" ]] &&
  ok "apt_get with the lock held: one line says it waits, apt-get waits" ||
  { fail "apt_get with the lock held (exit $rc)"; cat "$dir/err" "$dir/apt-get.args"; }
# For dpkg, which does not wait itself: back once the holder lets go.
(sleep 1; touch "$dir/release") &
apt_run 'wait_for_package_lock && ! package_lock_holder'
[[ "$rc" == 0 && "$(cat "$dir/err")" == "$waiting" ]] &&
  ok "wait_for_package_lock: one line, back when the lock is let go" ||
  { fail "wait_for_package_lock (exit $rc)"; cat "$dir/err"; }
touch "$dir/release"
wait "$holder" || true

if ((fails > 0)); then
  echo "script checks: $fails check(s) failed"
  exit 1
fi
echo "script checks: all checks passed"
