# The Linux half of a release (sourced by scripts/release and scripts/test).
#
#   release_linux DIST_DIR
#
# builds smsprobe for amd64 and, cross-compiled with g++-aarch64-linux-gnu,
# for arm64 (presets release-linux-amd64 and release-linux-arm64), and puts
# their Debian packages, smsprobe_VERSION_amd64.deb and
# smsprobe_VERSION_arm64.deb, into DIST_DIR; then release_static's files
# (below): the static binaries' tarballs, the .rpm files and the armhf .deb.
# The packages are the same bytes from any clone of the same commit, in any
# folder, at any time: every time stamp in them is SOURCE_DATE_EPOCH (the
# last commit's time unless it is set), no path of the clone is compiled in
# (-ffile-prefix-map), and the binaries are stripped.
declare -F need_package >/dev/null ||
  source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
declare -F need_zig >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/zig.sh"

# What the packages' builds need: the cross compiler, dpkg-shlibdeps (with
# the arm64 C and C++ libraries where an arm64 system has them, so that it
# computes the arm64 package's Depends as on that system) and file(1),
# which CPack uses to find the binaries. The MIPS builds take Zig
# (zig.sh), with Debian's MIPS binutils to archive and strip.
need_release_linux_tools() {
  need_build_tools &&
    need_package git git &&
    need_package aarch64-linux-gnu-g++ g++-aarch64-linux-gnu &&
    need_package dpkg-shlibdeps dpkg-dev &&
    need_package file file &&
    need_arch_package arm64 /usr/lib/aarch64-linux-gnu/libc.so.6 libc6 \
      --no-install-recommends &&
    need_arch_package arm64 /usr/lib/aarch64-linux-gnu/libstdc++.so.6 libstdc++6 \
      --no-install-recommends &&
    need_package i686-linux-gnu-g++ g++-i686-linux-gnu &&
    need_package arm-linux-gnueabi-g++ g++-arm-linux-gnueabi &&
    need_package mipsel-linux-gnu-strip binutils-mipsel-linux-gnu &&
    need_package mips-linux-gnu-strip binutils-mips-linux-gnu &&
    need_package flock util-linux &&
    need_package rpmbuild rpm &&
    need_package python3 python3 &&
    need_zig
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
  ((status == 0)) || return "$status"
  release_static "$dist"
}

# The static builds (presets release-static-ARCH, SMSPROBE_STATIC): the
# release's name of each architecture, and the package made of it besides
# its tarball.
STATIC_ARCHES=(x86_64 i686 armv5 arm64 mipsel mips)
static_package() {
  case "$1" in
    x86_64 | arm64) echo RPM ;;
    armv5) echo DEB ;;  # smsprobe_VERSION_armhf.deb, for Raspberry Pi OS
  esac
}

# release_static DIST_DIR: every static build at once (each is one small
# program, so the builds share the cores better than one after the other),
# each into
#   smsprobe-VERSION-linux-ARCH.tar.gz  smsprobe-VERSION-linux-ARCH/ with the
#                                       stripped binary smsprobe, the manual
#                                       page smsprobe.1, README.md,
#                                       README.zh-CN.md (as shipped), their
#                                       picture table.png, and LICENSE
# and, for x86_64 and arm64, smsprobe-DEBVERSION-1.x86_64.rpm and
# smsprobe-DEBVERSION-1.aarch64.rpm; for armv5, smsprobe_DEBVERSION_armhf.deb;
# for each, smsprobe_DEBVERSION_OPENWRTARCH.ipk and .apk for every OpenWrt
# architecture that packaging/openwrt/architectures lists for it
# (scripts/lib/openwrt_packages.py).
# The tarballs' entries are sorted, owned by 0/0 with no names, stamped
# SOURCE_DATE_EPOCH, with modes 0755 and 0644; gzip stores no name or time.
release_static() {
  local dist="$1" arch work status=0
  work="$(mktemp -d)"
  for arch in "${STATIC_ARCHES[@]}"; do
    static_release_one "$arch" "$dist" "$work" >"$work/$arch.log" 2>&1 &
  done
  for arch in "${STATIC_ARCHES[@]}"; do
    wait -n || status=1
  done
  for arch in "${STATIC_ARCHES[@]}"; do
    if [[ -s "$work/$arch.files" ]]; then
      cat "$work/$arch.files"
    else
      cat "$work/$arch.log" >&2
      echo "release_linux: the static $arch build failed" >&2
      status=1
    fi
  done
  rm -rf "$work"
  return "$status"
}

# static_release_one ARCH DIST_DIR WORK: one static build and its files;
# their paths go into WORK/ARCH.files once all are made.
static_release_one() {
  local arch="$1" dist="$2" work="$3" build="$ROOT/build/release-static-$1"
  local version top dir generator file made=()
  umask 022
  rm -rf "$build"
  # The MIPS presets build with Zig (need_zig found it).
  local options=()
  [[ "$arch" == mipsel || "$arch" == mips ]] && options=("-DSMSPROBE_ZIG=$ZIG")
  (cd "$ROOT" && cmake --preset "release-static-$arch" "${options[@]}" &&
    cmake --build "$build" -j "$(nproc)" --target smsprobe) || return 1
  version="$(cat "$build/smsprobe-version")"
  top="smsprobe-$version-linux-$arch"
  dir="$work/$arch/$top"
  mkdir -p "$dir"
  # Stripped as the packages' copies are, with the build's own strip.
  cmake --install "$build" --strip --prefix "$work/$arch/install" || return 1
  cp "$work/$arch/install/bin/smsprobe" "$dir/smsprobe" || return 1
  # The READMEs as shipped (cmake/shipped_readme.cmake), with their picture.
  cp "$build/package-files/smsprobe.1" "$build/package-files/README.md" \
    "$build/package-files/README.zh-CN.md" "$build/package-files/table.png" \
    "$ROOT/LICENSE" "$dir/" || return 1
  chmod 0755 "$dir" "$dir/smsprobe"
  chmod 0644 "$dir/smsprobe.1" "$dir/README.md" "$dir/README.zh-CN.md" \
    "$dir/table.png" "$dir/LICENSE"
  tar -C "$work/$arch" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$top" | gzip -n -9 >"$dist/$top.tar.gz" ||
    return 1
  made+=("$dist/$top.tar.gz")
  # OpenWrt's .ipk and .apk of the same binary, one of each for every
  # OpenWrt architecture it serves.
  local openwrt
  openwrt="$(python3 "$ROOT/scripts/lib/openwrt_packages.py" make "$dist" \
    "$build/smsprobe-package-fields" "$dir/smsprobe" "$ROOT/LICENSE" \
    "$SOURCE_DATE_EPOCH" "$version" "$ROOT/packaging/openwrt/architectures" "$arch")" ||
    return 1
  [[ -n "$openwrt" ]] && mapfile -t -O "${#made[@]}" made <<<"$openwrt"
  generator="$(static_package "$arch")"
  if [[ -n "$generator" ]]; then
    rm -rf "$build/package"
    cpack -G "$generator" --config "$build/CPackConfig.cmake" -B "$build/package" ||
      return 1
    file="$(cat "$build/smsprobe-${generator,,}-file")"
    cp "$build/package/$file" "$dist/$file" || return 1
    made+=("$dist/$file")
  fi
  printf '%s\n' "${made[@]}" >"$work/$arch.files"
}
