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

need_build_tools() {
  need_package cmake cmake &&
    need_package make make &&
    need_package g++ g++
}
