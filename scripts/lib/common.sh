# Shared by the project's scripts: where the tree is, and making sure a
# Debian package is installed before it is needed.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
APT_UPDATED=0

# need_package COMMAND-OR-PATH PACKAGE: installs PACKAGE when COMMAND (or
# the file PATH) is missing. As root it installs it; otherwise it says, in
# one line, what to install, and fails.
need_package() {
  local probe="$1" package="$2"
  if [[ "$probe" == /* ]]; then
    [[ -e "$probe" ]] && return 0
  else
    command -v "$probe" >/dev/null 2>&1 && return 0
  fi
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "missing: install the Debian package '$package' (sudo apt-get install $package)" >&2
    return 1
  fi
  echo "installing the Debian package '$package'..." >&2
  export DEBIAN_FRONTEND=noninteractive
  if [[ "$APT_UPDATED" -eq 0 ]]; then
    apt-get update -qq >&2 || true
    APT_UPDATED=1
  fi
  apt-get install -y -qq "$package" >&2 || {
    echo "could not install '$package'" >&2
    return 1
  }
}

# need_wine32: Wine's 32-bit side (wine32:i386), for the 32-bit .exe. As
# root it enables the i386 architecture, updates the package lists and
# installs it; otherwise it says what to run, and fails.
need_wine32() {
  [[ -x /usr/lib/wine/wine ]] && return 0
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "missing: Wine's 32-bit side (sudo dpkg --add-architecture i386 &&" \
      "sudo apt-get update && sudo apt-get install wine32:i386)" >&2
    return 1
  fi
  echo "installing the Debian package 'wine32:i386'..." >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    APT_UPDATED=0
  fi
  if [[ "$APT_UPDATED" -eq 0 ]]; then
    apt-get update -qq >&2 || true
    APT_UPDATED=1
  fi
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq wine32:i386 >&2 || {
    echo "could not install 'wine32:i386'" >&2
    return 1
  }
}

need_build_tools() {
  need_package cmake cmake &&
    need_package make make &&
    need_package g++ g++
}

# build_linux TESTS TARGET...: brings build/linux up to date for TARGETs,
# configuring it first when it has no cache yet or, with TESTS=ON, was
# configured without the tests. The build's output is shown only when it
# fails; returns its status.
build_linux() {
  local tests="$1" log status=0
  shift
  log="$(mktemp)"
  (cd "$ROOT" &&
    if [[ ! -f build/linux/CMakeCache.txt ]] || { [[ "$tests" == ON ]] &&
      ! grep -qs '^SMSPROBE_TESTS:BOOL=ON$' build/linux/CMakeCache.txt; }; then
      cmake --preset linux -DSMSPROBE_TESTS="$tests"
    fi &&
    cmake --build build/linux -j "$(nproc)" --target "$@") >"$log" 2>&1 ||
    status=$?
  ((status == 0)) || cat "$log" >&2
  rm -f "$log"
  return "$status"
}

# sims_start SIM DIR PERSONA...: one modem simulator (the program SIM) per
# persona, all started at once, their output in DIR; waits until each has
# printed the name of its pseudo-terminal. Sets SIM_PORTS to those names
# (pts/N, in the personas' order) and adds the simulators to SIM_PIDS, for
# sims_stop. A simulator that does not start is shown and fails the call.
SIM_PIDS=()
sims_start() {
  local sim="$1" dir="$2" first="${#SIM_PIDS[@]}" i t name
  shift 2
  local personas=("$@")
  SIM_PORTS=()
  for i in "${!personas[@]}"; do
    "$sim" "${personas[i]}" >"$dir/sim.$((first + i))" 2>&1 &
    SIM_PIDS+=("$!")
  done
  for i in "${!personas[@]}"; do
    for ((t = 0; t < 100; t++)); do
      [[ "$(head -n 1 "$dir/sim.$((first + i))")" == pts/* ]] && break
      kill -0 "${SIM_PIDS[first + i]}" 2>/dev/null || break
      sleep 0.05
    done
    name="$(head -n 1 "$dir/sim.$((first + i))")"
    if [[ "$name" != pts/* ]]; then
      cat "$dir/sim.$((first + i))" >&2
      echo "modem_sim ${personas[i]} did not start" >&2
      return 1
    fi
    SIM_PORTS+=("$name")
  done
}

sims_stop() {
  local pid
  for pid in "${SIM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SIM_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SIM_PIDS=()
}
