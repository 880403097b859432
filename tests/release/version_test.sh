#!/usr/bin/env bash
# cmake/version.cmake on small trees of its own: a project at version 2.3.4
# configured in each case below, SMSPROBE_VERSION read back from the
# build's smsprobe-version.
set -euo pipefail
: "${SOURCE_DIR:?}"
module="$SOURCE_DIR/cmake/version.cmake"
work="$(mktemp -d /tmp/version_test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fails=0
export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t \
  GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

# tree DIR: a project that takes its version from the module.
tree() {
  mkdir -p "$1"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(t VERSION 2.3.4 LANGUAGES NONE)\ninclude(%s)\n' \
    "$module" >"$1/CMakeLists.txt"
}
commit() { git -C "$1" add -A && git -C "$1" commit -q --allow-empty -m "$2"; }
hash_of() { git -C "$1" rev-parse --short=7 HEAD; }
version_of() {
  rm -rf "$1.build"
  cmake -S "$1" -B "$1.build" >"$1.log" 2>&1 || { cat "$1.log"; echo "configure failed"; return 0; }
  cat "$1.build/smsprobe-version"
}
expect() {
  if [[ "$2" == "$3" ]]; then echo "ok   $1: $3"; else
    echo "FAIL $1: want '$2', got '$3'"; fails=$((fails + 1)); fi
}

tree "$work/plain"
expect "no git: the project's version" 2.3.4 "$(version_of "$work/plain")"

tree "$work/untagged"
git -C "$work/untagged" init -q
for n in 1 2 3; do commit "$work/untagged" "c$n"; done
expect "no tag: counted from the first commit" \
  "2.3.4-3-g$(hash_of "$work/untagged")" "$(version_of "$work/untagged")"

git -C "$work/untagged" tag v2.3.4
expect "at the tag v2.3.4: the plain version" 2.3.4 "$(version_of "$work/untagged")"

commit "$work/untagged" c4
commit "$work/untagged" c5
expect "two commits after the tag" \
  "2.3.4-2-g$(hash_of "$work/untagged")" "$(version_of "$work/untagged")"

# Tags that are not versions count for nothing.
git -C "$work/untagged" tag not-a-version
expect "a later tag that is no vX.Y.Z is passed over" \
  "2.3.4-2-g$(hash_of "$work/untagged")" "$(version_of "$work/untagged")"

# The same commit in another folder, with a longer path: the same version.
git clone -q "$work/untagged" "$work/another/folder/with/a/longer/path"
expect "a clone elsewhere: the same version" \
  "2.3.4-2-g$(hash_of "$work/untagged")" \
  "$(version_of "$work/another/folder/with/a/longer/path")"

# An unpacked source tree inside some other checkout takes none of its
# history.
mkdir -p "$work/outer"
git -C "$work/outer" init -q
commit "$work/outer" outer
tree "$work/outer/unpacked"
expect "inside another repository: the plain version" 2.3.4 \
  "$(version_of "$work/outer/unpacked")"

# A build configured once follows a new commit without being configured by
# hand (the generator reruns CMake).
rm -rf "$work/untagged.build"
cmake -S "$work/untagged" -B "$work/untagged.build" >/dev/null 2>&1
commit "$work/untagged" c6
cmake --build "$work/untagged.build" >/dev/null 2>&1 || true
expect "a new commit reconfigures the build" \
  "2.3.4-3-g$(hash_of "$work/untagged")" "$(cat "$work/untagged.build/smsprobe-version")"

if ((fails)); then echo "version_test: $fails check(s) failed"; exit 1; fi
echo "version_test: all checks passed"
