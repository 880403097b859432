# The binary of a foreign architecture's package (DEB_ARCH: arm64 or armhf),
# taken out of the package, under qemu-user against the simulated modems on
# pseudo-terminals: the byte-for-byte end-to-end test of the native binary
# (tests/e2e/linux_bytes.sh), run on it. qemu carries the termios, flock and
# TIOCEXCL calls through to the kernel, so the ports behave as on such a
# machine.
#   arm64: the dynamic binary, with the libraries an arm64 Debian has: the
#          arm64 C and C++ libraries that release_linux installs (libc6:arm64,
#          libstdc++6:arm64, under /lib/aarch64-linux-gnu, so -L /). Not the
#          cross compiler's sysroot /usr/aarch64-linux-gnu: under this qemu
#          (7.2) a dynamic program on that older C library (2.36-8cross1)
#          never returns from creating a thread, which the output converter
#          does at start-up; on the system's own C library it does;
#   armhf: the static ARMv5 binary, with nothing to load (no -L), on the
#          core of the Raspberry Pi Zero and 1 (-cpu arm1176, ARMv6).
source "$(dirname "$0")/lib.bash"
case "${DEB_ARCH:?DEB_ARCH (arm64 or armhf) is not set}" in
  arm64)
    need qemu-aarch64-static /lib/ld-linux-aarch64.so.1 \
      /usr/lib/aarch64-linux-gnu/libstdc++.so.6
    runner="qemu-aarch64-static -L /" machine="ARM aarch64"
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
