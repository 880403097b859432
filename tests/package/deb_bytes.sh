# The binary of a foreign architecture's package (DEB_ARCH: arm64 or armhf),
# taken out of the package, under qemu-user against the simulated modems on
# pseudo-terminals: the byte-for-byte end-to-end test of the native binary
# (tests/e2e/linux_bytes.sh), run on it. qemu carries the termios, flock and
# TIOCEXCL calls through to the kernel, so the ports behave as on such a
# machine.
#   arm64: the dynamic binary, its libraries from the arm64 sysroot (-L);
#   armhf: the static ARMv5 binary, with nothing to load (no -L), on the
#          core of the Raspberry Pi Zero and 1 (-cpu arm1176, ARMv6).
source "$(dirname "$0")/lib.bash"
case "${DEB_ARCH:?DEB_ARCH (arm64 or armhf) is not set}" in
  arm64)
    sysroot=/usr/aarch64-linux-gnu
    need qemu-aarch64-static "$sysroot/lib/ld-linux-aarch64.so.1"
    runner="qemu-aarch64-static -L $sysroot" machine="ARM aarch64"
    ;;
  armhf)
    need qemu-arm-static
    runner="qemu-arm-static -cpu arm1176" machine="ARM, EABI5"
    ;;
  *) die "no emulator known for $DEB_ARCH" ;;
esac
need dpkg-deb file "$MODEM_SIM_BIN"
need_debs "$DEB_ARCH"

dpkg-deb -x "$(deb_file "$DEB_ARCH")" "$E2E_DIR/root"
bin="$E2E_DIR/root/usr/bin/smsprobe"
file -b "$bin" >"$E2E_DIR/file"
gate "the packaged binary is an $machine executable" "$E2E_DIR/file" \
  grep -qF "$machine" "$E2E_DIR/file" || e2e_done

rc=0
SMSPROBE_BIN="$bin" SMSPROBE_RUNNER="$runner" \
  bash "$SOURCE_DIR/tests/e2e/linux_bytes.sh" || rc=$?
check "linux_bytes.sh on the $DEB_ARCH binary under $runner passes (status $rc)" "" \
  test "$rc" = 0
e2e_done
