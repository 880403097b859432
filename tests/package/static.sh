# The release's six tarballs of static binaries, as files: each a gzip with
# no name or time, holding smsprobe-VERSION-linux-ARCH/ with LICENSE, both
# READMEs, the binary, the manual page and the READMEs' picture, in that sorted order, owned by 0/0, stamped
# with the last commit's time, modes 0755 and 0644; the binary of its
# machine, loading nothing (no interpreter, no NEEDED), stripped, the very
# file its .rpm or armhf .deb holds; LICENSE the tree's, the READMEs as shipped; the manual page
# rendering clean.
source "$(dirname "$0")/lib.bash"
need tar gzip file readelf man groff rpm2cpio cpio dpkg-deb
files=()
for arch in "${STATIC_ARCHES[@]}"; do files+=("$(static_tarball "$arch")"); done
need_release_files "${files[@]}" "$(rpm_file x86_64)" "$(rpm_file aarch64)" \
  "$(deb_file armhf)"
epoch="$(release_epoch)"

# package_binary ARCH OUT: the binary that ARCH's package holds, into OUT;
# false where ARCH has no package.
package_binary() {
  local dir="$E2E_DIR/package.$1"
  mkdir -p "$dir"
  case "$1" in
    x86_64 | arm64)
      local rpm_arch="$1"
      [[ "$1" == arm64 ]] && rpm_arch=aarch64
      (cd "$dir" && rpm2cpio "$(rpm_file "$rpm_arch")" | cpio -idm --quiet ./usr/bin/smsprobe)
      ;;
    armv5) dpkg-deb -x "$(deb_file armhf)" "$dir" ;;
    *) return 1 ;;
  esac && cp "$dir/usr/bin/smsprobe" "$2"
}

for arch in "${STATIC_ARCHES[@]}"; do
  tarball="$(static_tarball "$arch")"
  top="smsprobe-$SMSPROBE_VERSION-linux-$arch"
  echo "--- $tarball"
  check "$arch: gzip -n -9 (no name, no time)" "" gzip_clean "$tarball"

  TZ=UTC tar -tvzf "$tarball" --full-time --numeric-owner >"$E2E_DIR/$arch.list"
  awk '{ print $1, $2, $6 }' "$E2E_DIR/$arch.list" >"$E2E_DIR/$arch.entries"
  printf '%s\n' "drwxr-xr-x 0/0 $top/" "-rw-r--r-- 0/0 $top/LICENSE" \
    "-rw-r--r-- 0/0 $top/README.md" \
    "-rw-r--r-- 0/0 $top/README.zh-CN.md" "-rwxr-xr-x 0/0 $top/smsprobe" \
    "-rw-r--r-- 0/0 $top/smsprobe.1" "-rw-r--r-- 0/0 $top/table.png" >"$E2E_DIR/$arch.want"
  check_same "$arch: the entries, their modes and owners, in sorted order" \
    "$E2E_DIR/$arch.want" "$E2E_DIR/$arch.entries"
  if [[ -n "$epoch" ]]; then
    stamp="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')"
    check "$arch: every entry's time is the last commit's ($stamp)" "$E2E_DIR/$arch.list" \
      test -z "$(awk -v s="$stamp" '$4 " " $5 != s' "$E2E_DIR/$arch.list")"
  fi

  dir="$E2E_DIR/$arch"
  mkdir "$dir"
  tar -C "$dir" --strip-components=1 -xzf "$tarball" || { die "$tarball does not unpack"; }
  check_static_binary "$arch" "$dir/smsprobe" "${STATIC_MACHINE[$arch]}"
  if [[ "$arch" == mipsel || "$arch" == mips ]]; then
    # For every MIPS32 router, release 1 on, with an FPU or without: no
    # floating-point instruction in it, which a core without an FPU would
    # refuse, and nothing of release 2 or later, which a 4Kc lacks.
    readelf -A "$dir/smsprobe" >"$E2E_DIR/$arch.attributes" 2>&1
    check "$arch: readelf -A: soft float" "$E2E_DIR/$arch.attributes" \
      grep -qE 'FP ABI: +Soft float' "$E2E_DIR/$arch.attributes"
    check "$arch: readelf -A: the MIPS32 (release 1) instruction set" "$E2E_DIR/$arch.attributes" \
      grep -qxE 'ISA: +MIPS32' "$E2E_DIR/$arch.attributes"
  fi
  if package_binary "$arch" "$E2E_DIR/$arch.packaged"; then
    check "$arch: the binary is the one its package holds" "" \
      cmp -s "$dir/smsprobe" "$E2E_DIR/$arch.packaged"
  fi
  check_same "$arch: LICENSE is the tree's" "$SOURCE_DIR/LICENSE" "$dir/LICENSE"
  check_same "$arch: README.md is the tree's, as shipped" <(shipped_readme README.md) \
    "$dir/README.md"
  check_same "$arch: README.zh-CN.md is the tree's, as shipped" \
    <(shipped_readme README.zh-CN.md) "$dir/README.zh-CN.md"
  check "$arch: table.png is the tree's docs/table.png" "" \
    cmp -s "$SOURCE_DIR/docs/table.png" "$dir/table.png"
  man_page_renders "$arch" -l "$dir/smsprobe.1"
done
e2e_done
