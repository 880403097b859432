# Shared by the project's scripts: where the tree is; making sure a Debian
# package is installed before it is needed, the compilers' runtimes found by
# what the machine has; build folders kept this tree's own; building the
# Linux binaries; and, from sims.sh, starting and stopping modem simulators
# (sims_start, sims_stop) and the standard mix of them (STANDARD_PERSONAS).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/lib/sims.sh"
APT_UPDATED=0

# The package manager's locks (dpkg's, and apt's own for its lists and its
# downloads), and how long apt_get waits for them.
APT_LOCK_FILES=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
  /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
APT_LOCK_WAIT=900

# package_lock_holder: "process PID (NAME)" of a process that holds one of
# APT_LOCK_FILES, by the kernel's table of locks (/proc/locks names the
# file by its device, major and minor in hex, and its inode); false when
# none is held.
package_lock_holder() {
  local file dev key pid name
  for file in "${APT_LOCK_FILES[@]}"; do
    [[ -e "$file" ]] || continue
    read -r dev key < <(stat -c '%d %i' "$file") || continue
    key="$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) \
      $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$key")"
    # Locks still waited for ("1: -> POSIX ...") hold nothing.
    pid="$(awk -v key="$key" '$2 != "->" && $6 == key { print $5; exit }' /proc/locks 2>/dev/null)"
    if [[ -n "$pid" ]]; then
      name="$(cat "/proc/$pid/comm" 2>/dev/null || true)"
      echo "process $pid${name:+ ($name)}"
      return 0
    fi
  done
  return 1
}

say_lock_wait() {
  echo "waiting for the package manager's lock, held by $1 (up to $APT_LOCK_WAIT s)..." >&2
}

# wait_for_package_lock: back once no process holds the package manager's
# lock (for dpkg itself, which does not wait), saying so in one line if it
# has to wait; false after APT_LOCK_WAIT seconds.
wait_for_package_lock() {
  local holder waited=0
  holder="$(package_lock_holder)" || return 0
  say_lock_wait "$holder"
  while package_lock_holder >/dev/null; do
    ((waited < APT_LOCK_WAIT)) || {
      echo "the package manager's lock is still held after $APT_LOCK_WAIT s" >&2
      return 1
    }
    sleep 2
    waited=$((waited + 2))
  done
}

# apt_get ARG...: apt-get ARG..., waiting up to APT_LOCK_WAIT seconds for
# the package manager's lock while another apt or dpkg holds it, instead of
# failing with "Could not get lock"; says so in one line when it waits
# (apt-get -qq itself waits in silence).
apt_get() {
  local holder
  if holder="$(package_lock_holder)"; then say_lock_wait "$holder"; fi
  apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" "$@"
}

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
    apt_get update -qq >&2 || true
    APT_UPDATED=1
  fi
  apt_get install -y -qq "$package" >&2 || {
    echo "could not install '$package'" >&2
    return 1
  }
}

# need_arch_package ARCH PROBE PACKAGE [APT-OPTION...]: PACKAGE of the
# foreign architecture ARCH, installed when the file PROBE is missing; as
# need_package, with ARCH added to dpkg's architectures first.
need_arch_package() {
  local arch="$1" probe="$2" package="$3"
  shift 3
  [[ -e "$probe" ]] && return 0
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "missing: install the Debian package '$package:$arch' (sudo dpkg --add-architecture $arch && sudo apt-get update && sudo apt-get install $package:$arch)" >&2
    return 1
  fi
  echo "installing the Debian package '$package:$arch'..." >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    wait_for_package_lock && dpkg --add-architecture "$arch" && APT_UPDATED=0
  fi
  if [[ "$APT_UPDATED" -eq 0 ]]; then
    apt_get update -qq >&2 || true
    APT_UPDATED=1
  fi
  apt_get install -y -qq "$@" "$package:$arch" >&2 || {
    echo "could not install '$package:$arch'" >&2
    return 1
  }
}

# need_wine32: Wine's 32-bit side, for the 32-bit .exe.
need_wine32() { need_arch_package i386 /usr/lib/wine/wine wine32; }

need_build_tools() {
  need_package cmake cmake &&
    need_package make make &&
    need_package g++ g++
}

# need_libasan: the AddressSanitizer runtime that g++ links the test
# programs with, whatever its version (libasan.so.8 is gcc 12's); the package
# is named after the library's soname (libasan8).
need_libasan() {
  local link target
  link="$(g++ -print-file-name=libasan.so)"
  if [[ "$link" != /* ]]; then
    # Not even the link to it: gcc's own development files are missing.
    need_package "/usr/lib/gcc/$(g++ -dumpmachine)/$(g++ -dumpversion)/libasan.so" \
      "libgcc-$(g++ -dumpversion | cut -d. -f1)-dev" || return 1
    link="$(g++ -print-file-name=libasan.so)"
  fi
  [[ -e "$link" ]] && return 0
  target="$(readlink "$link" || true)"
  target="${target##*/}"
  [[ "$target" =~ ^libasan\.so\.([0-9]+)$ ]] || {
    echo "missing: $link, which names no libasan.so.N ('$target')" >&2
    return 1
  }
  need_package "$link" "libasan${BASH_REMATCH[1]}"
}

# find_clang: sets CLANGXX to the newest clang++-N on PATH and CLANG_MAJOR
# to its N. With none there, installs Debian's clang (which stands for the
# release's own version) as need_package does, or says to. Nothing here
# names a version, so the next Debian release works the same.
newest_clangxx() {
  { compgen -c clang++- || true; } |
    sed -n 's/^clang++-\([0-9][0-9]*\)$/\1/p' | sort -n | tail -n 1
}
find_clang() {
  CLANG_MAJOR="$(newest_clangxx)"
  if [[ -z "$CLANG_MAJOR" ]]; then
    need_package clang++ clang || return 1
    hash -r
    CLANG_MAJOR="$(newest_clangxx)"
    [[ -n "$CLANG_MAJOR" ]] ||
      { echo "missing: the Debian package 'clang' gave no clang++-N" >&2; return 1; }
  fi
  CLANGXX="$(command -v "clang++-$CLANG_MAJOR")"
}

# need_fuzzer_runtime: the libFuzzer runtime of $CLANGXX (find_clang), in
# its resource folder by either layout of the runtimes (lib/linux/
# libclang_rt.fuzzer-ARCH.a, lib/TRIPLE/libclang_rt.fuzzer.a), from the
# package libclang-rt-N-dev.
fuzzer_runtime() {
  local dir
  dir="$("$CLANGXX" -print-resource-dir)" || return 1
  compgen -G "$dir/lib/*/libclang_rt.fuzzer-$(uname -m).a" ||
    compgen -G "$dir/lib/*/libclang_rt.fuzzer.a"
}
need_fuzzer_runtime() {
  fuzzer_runtime >/dev/null && return 0
  need_package "$("$CLANGXX" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" \
    "libclang-rt-$CLANG_MAJOR-dev" || return 1
  fuzzer_runtime >/dev/null ||
    { echo "missing: libclang-rt-$CLANG_MAJOR-dev holds no fuzzer runtime for $CLANGXX" >&2; return 1; }
}

# drop_stale_cache DIR [COMPILER]: a build folder whose CMake cache was made
# for another source folder - a tree copied or moved with its build/ - would
# fail to configure, or build the other tree's sources. Its cache and CMake's
# own files (all object files among them) are dropped, so that the next
# configure starts afresh and everything is built again from this tree. The
# same when the cache was made with another C++ compiler than COMPILER
# (another program, not another name of the same one). The rest of DIR (a
# fuzz corpus, a Wine prefix) stays. A build folder that is not inside this
# tree (build/ a link to another tree's) is left alone and fails the call:
# it is not this tree's to change.
drop_stale_cache() {
  local dir="$1" compiler="${2:-}" cache="$1/CMakeCache.txt" home was
  [[ -f "$cache" ]] || return 0
  home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
  was="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
  if [[ -n "$home" && "$home" -ef "$ROOT" ]] &&
    { [[ -z "$compiler" ]] || [[ "$was" -ef "$compiler" ]]; }; then
    return 0
  fi
  case "$(realpath "$dir")/" in
    "$(realpath "$ROOT")/build/"*) ;;
    *)
      echo "$dir is $(realpath "$dir"), outside this tree, and was configured for ${home:-another tree}: not touching it" >&2
      return 1
      ;;
  esac
  if [[ -n "$home" && "$home" -ef "$ROOT" ]]; then
    echo "${dir#"$ROOT"/} was configured with ${was:-another compiler}: configuring it afresh with $compiler" >&2
  else
    echo "${dir#"$ROOT"/} was configured for ${home:-another tree}: configuring it afresh for $ROOT" >&2
  fi
  rm -rf -- "$cache" "$dir/CMakeFiles"
}

# configure_preset PRESET CMAKE-ARG...: cmake --preset PRESET, after
# drop_stale_cache on its folder (build/PRESET, as CMakePresets.json has it).
configure_preset() {
  local preset="$1"
  shift
  drop_stale_cache "$ROOT/build/$preset" && (cd "$ROOT" && cmake --preset "$preset" "$@")
}

# build_linux TESTS TARGET...: brings build/linux up to date for TARGETs,
# configuring it first when it has no cache yet (or its cache is another
# tree's: drop_stale_cache) or, with TESTS=ON, was configured without the
# tests. The build's output is shown only when it fails; returns its status.
build_linux() {
  local tests="$1" log status=0
  shift
  drop_stale_cache "$ROOT/build/linux" || return 1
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
