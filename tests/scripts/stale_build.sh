#!/usr/bin/env bash
# A tree copied with its build/ in it: the copy's build/linux was configured
# for the first tree. scripts/run in the copy must configure it afresh and
# run what the copy's sources make, leave the first tree's build alone, and
# refuse to touch a build folder that is a link into the other tree.
set -euo pipefail
: "${SOURCE_DIR:?}"
dir="$(mktemp -d /tmp/stale-build.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
fails=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# run TREE: scripts/run of TREE with no port and no terminal (one table).
run() {
  SMSPROBE_PORTS= setsid -w bash "$1/scripts/run" </dev/null >"$dir/out" 2>"$dir/err"
}
title() { head -n 1 "$dir/out" | sed 's/^ *//' | cut -c 1-8; }

# The first tree: this one's sources, built by its own scripts/run.
mkdir "$dir/first"
tar -C "$SOURCE_DIR" --exclude=./build --exclude=./.git -cf - . | tar -C "$dir/first" -xf -
run "$dir/first" || { cat "$dir/err"; fail "the first tree's scripts/run"; exit 1; }
[[ "$(title)" == Quellmar ]] && ok "the first tree runs" || fail "the first tree's title: $(title)"

# The copy, its build/ and all, with a title of its own.
cp -a "$dir/first" "$dir/copy"
sed -i 's/"                        Quellmar"/"                        Copymark"/' "$dir/copy/console/texts.h"
grep -q Copymark "$dir/copy/console/texts.h" || { fail "the title could not be changed"; exit 1; }
if run "$dir/copy"; then
  [[ "$(title)" == Copymark ]] && ok "the copy runs its own sources" ||
    fail "the copy ran a stale binary (title $(title))"
  grep -q "configured for $dir/first" "$dir/err" && ok "the copy says why it configures afresh" ||
    { fail "no word of the reconfigure"; cat "$dir/err"; }
  grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$dir/copy" "$dir/copy/build/linux/CMakeCache.txt" &&
    ok "the copy's cache is its own" || fail "the copy's cache names another tree"
else
  fail "scripts/run in the copy failed"
  cat "$dir/err"
fi
run "$dir/first"
[[ "$(title)" == Quellmar ]] && ok "the first tree's build is untouched" ||
  fail "the first tree now runs $(title)"

# A third tree whose build/linux is a link to the first tree's: not its own
# to reconfigure.
mkdir "$dir/linked"
tar -C "$dir/first" --exclude=./build -cf - . | tar -C "$dir/linked" -xf -
mkdir "$dir/linked/build"
ln -s "$dir/first/build/linux" "$dir/linked/build/linux"
if run "$dir/linked"; then
  fail "scripts/run used a build folder of another tree"
else
  grep -q "outside this tree" "$dir/err" && ok "a linked build folder of another tree is refused" ||
    { fail "refused, but not for that reason"; cat "$dir/err"; }
fi
grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$dir/first" "$dir/first/build/linux/CMakeCache.txt" &&
  ok "the first tree's cache is still its own" || fail "the first tree's cache was changed"

if ((fails > 0)); then
  echo "stale build: $fails check(s) failed"
  exit 1
fi
echo "stale build: all checks passed"
