# The virtual machine's parts, made on the host (sourced by real_drivers.sh):
# Debian's kernel, fetched as a package and unpacked, never installed; and an
# initramfs with busybox, the programs under test with their libraries, the
# kernel modules they need and the guest's init.
# apt_get, which waits for the package manager's lock, from the scripts.
declare -F apt_get >/dev/null || source "$SOURCE_DIR/scripts/lib/common.sh"

# vm_kernel CACHE: Debian's current linux-image-amd64 kernel, unpacked in
# CACHE (kept for later runs). The metapackage names the real package in its
# Depends; both are fetched with apt-get download, the real one unpacked with
# dpkg-deb -x, and modules.dep made for it (the package leaves that to its
# installation). Sets KERNEL_IMAGE, KERNEL_VERSION and KERNEL_ROOT.
vm_kernel() {
  local cache="$1" debs meta real version
  debs="$cache/debs"
  mkdir -p "$debs"
  meta="$(vm_package "$debs" linux-image-amd64)"
  # "linux-image-6.1.0-59-amd64 (= 6.1.195-1)": the first package named.
  real="$(dpkg-deb -f "$meta" Depends | tr ',|' '\n\n' |
    sed -n 's/^ *\(linux-image-[0-9][^ ]*\).*/\1/p' | head -n 1)"
  [[ "$real" =~ ^linux-image-[0-9][a-z0-9.+-]*$ ]] ||
    die "the metapackage names no kernel package (Depends: $(dpkg-deb -f "$meta" Depends))"
  version="${real#linux-image-}"
  KERNEL_ROOT="$cache/$real"
  if [[ ! -f "$KERNEL_ROOT/.unpacked" ]]; then
    local deb
    deb="$(vm_package "$debs" "$real")"
    rm -rf "$KERNEL_ROOT"
    dpkg-deb -x "$deb" "$KERNEL_ROOT"
    depmod -b "$KERNEL_ROOT" "$version"
    touch "$KERNEL_ROOT/.unpacked"
  fi
  KERNEL_VERSION="$version"
  KERNEL_IMAGE="$KERNEL_ROOT/boot/vmlinuz-$version"
  [[ -f "$KERNEL_IMAGE" ]] || die "no kernel image in $real"
}

# vm_package DIR PACKAGE: the path of PACKAGE's .deb in DIR, downloaded
# there first when DIR has none.
vm_package() {
  local dir="$1" package="$2" deb
  deb="$(find "$dir" -maxdepth 1 -name "${package}_*.deb" | head -n 1)"
  if [[ -z "$deb" ]]; then
    vm_download "$dir" "$package"
    deb="$(find "$dir" -maxdepth 1 -name "${package}_*.deb" | head -n 1)"
    [[ -n "$deb" ]] || die "apt-get download $package left no package"
  fi
  echo "$deb"
}

# vm_download DIR PACKAGE: apt-get download into DIR; once more after
# refreshing the package lists (as root) when it fails, as it does on a
# machine whose lists were never fetched.
vm_download() {
  local dir="$1" package="$2" as=()
  # As root, apt would hand the download to its own user, who may not write
  # in the build folder.
  [[ "$(id -u)" -eq 0 ]] && as=(-o APT::Sandbox::User=root)
  (cd "$dir" && apt_get download -q "${as[@]}" "$package") >&2 && return 0
  [[ "$(id -u)" -eq 0 ]] || die "apt-get download $package failed"
  apt_get update -qq >&2 || true
  (cd "$dir" && apt_get download -q "${as[@]}" "$package") >&2 ||
    die "apt-get download $package failed"
}

# vm_module_order MODULE...: every module the given ones need, dependencies
# first, each once, as paths below the kernel's module directory (from
# modules.dep, whose lines list a module's dependencies with the one to load
# last first); those built into the kernel are left out.
vm_module_order() {
  local dir="$KERNEL_ROOT/lib/modules/$KERNEL_VERSION"
  # A module built into the kernel (modules.builtin) needs no loading.
  awk -v wanted="$*" '
    FILENAME ~ /modules\.builtin$/ {
      name = $1; sub(/.*\//, "", name); sub(/\.ko$/, "", name)
      gsub(/-/, "_", name)
      builtin[name] = 1
      next
    }
    BEGIN { n = split(wanted, w, " ") }
    {
      path = substr($1, 1, length($1) - 1)
      name = path; sub(/.*\//, "", name); sub(/\.ko(\.[a-z]+)?$/, "", name)
      gsub(/-/, "_", name)
      deps[name] = ""
      for (i = NF; i >= 2; i--) deps[name] = deps[name] " " $i
      file[name] = path
      byPath[path] = name
    }
    function visit(name,   k, parts, i) {
      if (seen[name]++ || name in builtin) return
      if (!(name in file)) { print "missing module " name > "/dev/stderr"; bad = 1; return }
      k = split(deps[name], parts, " ")
      for (i = 1; i <= k; i++) visit(byPath[parts[i]])
      print file[name]
    }
    END {
      for (i = 1; i <= n; i++) { m = w[i]; gsub(/-/, "_", m); visit(m) }
      exit bad
    }' "$dir/modules.builtin" "$dir/modules.dep"
}

# vm_copy_program ROOT PROGRAM...: each program into ROOT's /bin, with the
# shared libraries it loads (ldd; none for a static one) at their own paths.
vm_copy_program() {
  local root="$1" program lib
  shift
  for program in "$@"; do
    cp -L "$program" "$root/bin/$(basename "$program")"
    for lib in $(ldd "$program" 2>/dev/null | awk '
        $2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
      [[ -e "$root$lib" ]] && continue
      mkdir -p "$root$(dirname "$lib")"
      cp -L "$lib" "$root$lib"
    done
  done
}

# vm_initramfs OUT INIT MODULE...: the initramfs: busybox, INIT as
# /init, the given modules decompressed in load order below /modules (their
# order in /modules/order), the programs of VM_PROGRAMS in /bin with their
# libraries, and the files of VM_FILES ("SOURCE:PATH" each).
vm_initramfs() {
  local out="$1" init="$2" root i path name entry
  shift 2
  root="$(mktemp -d "$E2E_DIR/initramfs.XXXXXX")"
  chmod 755 "$root"  # the guest's /, which every user walks through
  mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,modules,results}
  vm_copy_program "$root" /bin/busybox
  cp "$init" "$root/init"
  chmod 755 "$root/init"
  local modules
  modules="$(vm_module_order "$@")" || die "modules missing from the kernel package"
  i=0
  for path in $modules; do
    name="$(basename "$path")"
    name="${name%%.ko*}.ko"
    i=$((i + 1))
    local src="$KERNEL_ROOT/lib/modules/$KERNEL_VERSION/$path" dst
    dst="$root/modules/$(printf '%02d' "$i")-$name"
    case "$path" in
      *.ko.xz) xz -dc "$src" >"$dst" ;;
      *.ko.zst) zstd -qdc "$src" >"$dst" ;;
      *.ko.gz) gzip -dc "$src" >"$dst" ;;
      *.ko) cp "$src" "$dst" ;;
      *) die "module of an unknown kind: $path" ;;
    esac
    basename "$dst" >>"$root/modules/order"
  done
  vm_copy_program "$root" "${VM_PROGRAMS[@]}"
  for entry in "${VM_FILES[@]}"; do
    mkdir -p "$root$(dirname "${entry#*:}")"
    cp "${entry%%:*}" "$root${entry#*:}"
  done
  (cd "$root" && find . | cpio -o -H newc --quiet) >"$out"
  rm -rf "$root"
}
