#!/usr/bin/env bash
# Runs one test once more as an ordinary user, when the tests run as root.
#
#   run.sh e2e SCRIPT      an end-to-end script (SMSPROBE_BIN, MODEM_SIM_BIN
#                          and SMSPROBE_EXE name the binaries it runs)
#   run.sh gtest BINARY    a test program (CONSOLE_OUTPUT_CHILD names the
#                          child program it starts)
#
# Root passes checks that an ordinary user meets: above all, TIOCEXCL does
# not stop root from opening a port. So as root the test is run again with
# the privileges of the account "nobody". The tree it was built in may lie
# where that account cannot go (a clone below /root): what the test needs is
# copied into a temp dir of its own, which is all that changes hands.
# As any other user there is nothing to add: the test exits 77 (skipped),
# since its normal run is the ordinary user's run.
set -euo pipefail

kind="${1:-}" target="${2:-}"
[[ "$kind" == e2e || "$kind" == gtest ]] && [[ -f "$target" ]] || {
  echo "usage: run.sh e2e SCRIPT | run.sh gtest BINARY" >&2
  exit 2
}
name="$(basename "$target" .sh)"

if [[ "$(id -u)" -ne 0 ]]; then
  echo "asuser.$name: SKIPPED: already an ordinary user (the normal run is this user's run)"
  exit 77
fi

user=nobody
command -v setpriv >/dev/null || { echo "asuser.$name: setpriv is missing" >&2; exit 1; }
uid="$(id -u "$user")" && gid="$(id -g "$user")" || {
  echo "asuser.$name: there is no account '$user'" >&2
  exit 1
}

stage="$(mktemp -d "/tmp/asuser-$name.XXXXXX")"
cleanup() {
  # Whatever the user's run left behind (a tmux server, a simulator) is in
  # the session it was started in.
  local session
  session="$(cat "$stage/session" 2>/dev/null || true)"
  [[ -n "$session" ]] && kill -KILL -- "-$session" 2>/dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mkdir -p "$stage/bin" "$stage/home" "$stage/tmp"

# stage_bin PATH: a copy of the program in the stage; prints the copy's path.
stage_bin() {
  [[ -x "$1" ]] || { echo "asuser.$name: '$1' is missing" >&2; exit 1; }
  cp "$1" "$stage/bin/"
  echo "$stage/bin/$(basename "$1")"
}

env_vars=(PATH="/usr/local/bin:/usr/bin:/bin" HOME="$stage/home"
  TMPDIR="$stage/tmp" USER="$user" LOGNAME="$user")
[[ -n "${CI:-}" ]] && env_vars+=(CI="$CI")
if [[ "$kind" == e2e ]]; then
  # The scripts, and the project's script library they source, where they
  # lie in the tree (SOURCE_DIR, which ctest names, as the scripts find it).
  tree="${SOURCE_DIR:?SOURCE_DIR, the source tree, is not set (ctest sets it)}"
  mkdir -p "$stage/src/tests" "$stage/src/scripts"
  cp -R "$tree/tests/e2e" "$stage/src/tests/"
  cp -R "$tree/scripts/lib" "$stage/src/scripts/"
  # The headers the scripts read the tool's fixed figures from (tool_figure
  # in tests/e2e/lib/common.bash), as that file names them.
  while read -r header; do
    mkdir -p "$stage/src/$(dirname "$header")"
    cp "$tree/$header" "$stage/src/$header"
  done < <(sed -n 's/.*tool_figure \([A-Za-z0-9_/.]*\.h\) .*/\1/p' \
    "$tree/tests/e2e/lib/common.bash" | sort -u)
  env_vars+=(SOURCE_DIR="$stage/src")
  env_vars+=(SMSPROBE_BIN="$(stage_bin "$SMSPROBE_BIN")"
    MODEM_SIM_BIN="$(stage_bin "$MODEM_SIM_BIN")")
  # The Windows builds (both are named smsprobe.exe), each in a folder of
  # its own.
  for exe_var in SMSPROBE_EXE SMSPROBE_EXE_X86; do
    exe="${!exe_var:-}"
    if [[ -n "$exe" && -e "$exe" ]]; then
      mkdir -p "$stage/bin/$exe_var"
      cp "$exe" "$stage/bin/$exe_var/"
      env_vars+=("$exe_var=$stage/bin/$exe_var/$(basename "$exe")")
    else
      env_vars+=("$exe_var=$exe")
    fi
  done
  env_vars+=(SMSPROBE_VERSION="${SMSPROBE_VERSION:-}")
  command=(bash "$stage/src/tests/e2e/$(basename "$target")")
else
  env_vars+=(CONSOLE_OUTPUT_CHILD="$(stage_bin "$CONSOLE_OUTPUT_CHILD")")
  command=("$(stage_bin "$target")")
fi
chown -R "$uid:$gid" "$stage"
chmod 700 "$stage"

# The run: in a session of its own (so that the cleanup can end all of it),
# as the user, with no supplementary groups and no capabilities left. It
# runs in the foreground: a background job of a script starts with SIGINT and
# SIGQUIT ignored, and the tests of the signals need them as a program finds
# them.
cd "$stage"
set +e
setsid setpriv --reuid="$uid" --regid="$gid" --clear-groups --no-new-privs \
  env -i "${env_vars[@]}" bash -c '
    echo "$$" >"$HOME/../session"
    [[ "$(id -u)" -ne 0 ]] || { echo "still root" >&2; exit 1; }
    echo "as $(id -un 2>/dev/null || id -u) (uid $(id -u), groups: $(id -G))"
    exec "$@"' asuser "${command[@]}" </dev/null
rc=$?
set -e
exit "$rc"
