# Each .rpm installed as an RPM system installs it, into an empty root of its
# own: `rpm --root DIR -i`, with rpm's database where an RPM system has it
# (/var/lib/rpm below DIR). No --nodeps: in a root with nothing installed,
# the install goes through only because the package requires nothing but
# rpm's own features, no C library and no shell. The aarch64 one needs
# --ignorearch, this machine being x86_64. Then rpm -V, the installed
# smsprobe through the byte-for-byte test (tests/e2e/linux_bytes.sh; the
# aarch64 one under qemu-aarch64-static, with no -L: nothing to load), and
# rpm -e, after which none of its files is left.
#
# rpm --root changes its root into DIR (chroot), which needs root.
source "$(dirname "$0")/lib.bash"
[[ "$(id -u)" -eq 0 ]] || cannot_run "needs root: rpm --root changes its root to install"
need rpm qemu-aarch64-static "$MODEM_SIM_BIN"
need_release_files "$(rpm_file x86_64)" "$(rpm_file aarch64)"

declare -A runner=([x86_64]="" [aarch64]="qemu-aarch64-static")
declare -A options=([x86_64]="" [aarch64]="--ignorearch")
for arch in x86_64 aarch64; do
  root="$E2E_DIR/root-$arch"
  in_root=(rpm --root "$root" --dbpath /var/lib/rpm)
  mkdir "$root"
  "${in_root[@]}" --initdb
  # shellcheck disable=SC2086 # options: none or one word
  gate "$arch: rpm -i into an empty root, dependencies checked" "$E2E_DIR/$arch.i" \
    "${in_root[@]}" -i ${options[$arch]} "$(rpm_file "$arch")" >"$E2E_DIR/$arch.i" 2>&1 ||
    continue
  check "$arch: rpm -q: smsprobe-$DEB_VERSION-1.$arch" "" \
    test "$("${in_root[@]}" -q smsprobe)" = "smsprobe-$DEB_VERSION-1.$arch"
  check "$arch: rpm -V: every file as packaged" "$E2E_DIR/$arch.V" \
    "${in_root[@]}" -V smsprobe >"$E2E_DIR/$arch.V" 2>&1
  "${in_root[@]}" -ql smsprobe >"$E2E_DIR/$arch.listed"
  # Both byte tests at once: they wait on their modems.
  (SMSPROBE_BIN="$root/usr/bin/smsprobe" SMSPROBE_RUNNER="${runner[$arch]}" \
    E2E_VARIANT="rpm-$arch" bash "$SOURCE_DIR/tests/e2e/linux_bytes.sh" \
    >"$E2E_DIR/$arch.bytes" 2>&1
  echo $? >"$E2E_DIR/$arch.bytes.rc") &
done
wait
for arch in x86_64 aarch64; do
  [[ -e "$E2E_DIR/$arch.bytes.rc" ]] || continue
  root="$E2E_DIR/root-$arch"
  in_root=(rpm --root "$root" --dbpath /var/lib/rpm)
  check "$arch: linux_bytes.sh on the installed smsprobe${runner[$arch]:+ under ${runner[$arch]}} passes (status $(cat "$E2E_DIR/$arch.bytes.rc"))" \
    "$E2E_DIR/$arch.bytes" test "$(cat "$E2E_DIR/$arch.bytes.rc")" = 0
  check "$arch: rpm -e smsprobe" "$E2E_DIR/$arch.e" \
    "${in_root[@]}" -e smsprobe >"$E2E_DIR/$arch.e" 2>&1
  check "$arch: after rpm -e, rpm -q finds no smsprobe" "" \
    eval "! ${in_root[*]} -q smsprobe >/dev/null 2>&1"
  left=()
  while read -r path; do
    [[ -e "$root$path" || -L "$root$path" ]] && left+=("$path")
  done <"$E2E_DIR/$arch.listed"
  check "$arch: after rpm -e, nothing of the $(wc -l <"$E2E_DIR/$arch.listed") paths it listed is left: ${left[*]:-}" \
    "$E2E_DIR/$arch.listed" test "${#left[@]}" = 0
done
e2e_done
