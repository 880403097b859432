# The Linux half of a release (sourced by scripts/release and scripts/test).
#
#   release_linux DIST_DIR
#
# builds smsprobe for amd64 and, cross-compiled with g++-aarch64-linux-gnu,
# for arm64 (presets release-linux-amd64 and release-linux-arm64), and puts
# their Debian packages, smsprobe_VERSION_amd64.deb and
# smsprobe_VERSION_arm64.deb, into DIST_DIR. The packages are the same bytes
# from any clone of the same commit, in any folder, at any time: every time
# stamp in them is SOURCE_DATE_EPOCH (the last commit's time unless it is
# set), no path of the clone is compiled in (-ffile-prefix-map), and the
# binaries are stripped.
declare -F need_package >/dev/null ||
  source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# What the packages' builds need: the cross compiler, dpkg-shlibdeps (with
# the arm64 C and C++ libraries where an arm64 system has them, so that it
# computes the arm64 package's Depends as on that system) and file(1),
# which CPack uses to find the binaries.
need_release_linux_tools() {
  need_build_tools &&
    need_package git git &&
    need_package aarch64-linux-gnu-g++ g++-aarch64-linux-gnu &&
    need_package dpkg-shlibdeps dpkg-dev &&
    need_package file file &&
    need_arch_package arm64 /usr/lib/aarch64-linux-gnu/libc.so.6 libc6 \
      --no-install-recommends &&
    need_arch_package arm64 /usr/lib/aarch64-linux-gnu/libstdc++.so.6 libstdc++6 \
      --no-install-recommends
}

release_linux() {
  local dist="${1:?usage: release_linux DIST_DIR}" arch build file log
  local status=0
  need_release_linux_tools || return 1
  # The amd64 package is the native build, the arm64 one the cross build.
  if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
    echo "release_linux: builds on an amd64 machine (this one is $(dpkg --print-architecture))" >&2
    return 1
  fi
  if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct)" || {
      echo "release_linux: SOURCE_DATE_EPOCH is not set and git gives no last commit" >&2
      return 1
    }
  fi
  export SOURCE_DATE_EPOCH
  mkdir -p "$dist"
  log="$(mktemp)"
  for arch in amd64 arm64; do
    build="$ROOT/build/release-linux-$arch"
    # CPack writes the .deb's members with the modes its files get: 0644
    # under this umask, whoever builds.
    (umask 022 && cd "$ROOT" &&
      cmake --preset "release-linux-$arch" &&
      cmake --build "$build" -j "$(nproc)" &&
      rm -rf "$build/package" &&
      # dpkg-shlibdeps takes the architecture whose libraries it looks up
      # from these: this machine's for amd64, arm64's for the cross build.
      if [[ "$arch" == amd64 ]]; then
        env -u DEB_HOST_ARCH -u DEB_HOST_MULTIARCH \
          cpack --config "$build/CPackConfig.cmake" -B "$build/package"
      else
        DEB_HOST_ARCH=arm64 DEB_HOST_MULTIARCH=aarch64-linux-gnu \
          cpack --config "$build/CPackConfig.cmake" -B "$build/package"
      fi) >"$log" 2>&1 || status=$?
    if ((status != 0)); then
      cat "$log" >&2
      echo "release_linux: the $arch package failed" >&2
      break
    fi
    file="$(cat "$build/smsprobe-deb-file")"
    cp "$build/package/$file" "$dist/$file" || { status=1; break; }
    echo "$dist/$file"
  done
  rm -f "$log"
  return "$status"
}
