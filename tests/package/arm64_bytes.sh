# The arm64 package's binary, taken out of the package, under qemu-user
# against the simulated modems on pseudo-terminals: the byte-for-byte
# end-to-end test of the native binary (tests/e2e/linux_bytes.sh), run on
# it. qemu carries the termios, flock and TIOCEXCL calls through to the
# kernel, so the ports behave as on an arm64 machine.
source "$(dirname "$0")/lib.bash"
sysroot=/usr/aarch64-linux-gnu
need dpkg-deb file qemu-aarch64-static "$sysroot/lib/ld-linux-aarch64.so.1" \
  "$MODEM_SIM_BIN"
need_debs arm64

dpkg-deb -x "$(deb_file arm64)" "$E2E_DIR/root"
bin="$E2E_DIR/root/usr/bin/smsprobe"
file -b "$bin" >"$E2E_DIR/file"
gate "the packaged binary is an ARM aarch64 executable" "$E2E_DIR/file" \
  grep -qF "ARM aarch64" "$E2E_DIR/file" || e2e_done

rc=0
SMSPROBE_BIN="$bin" SMSPROBE_RUNNER="qemu-aarch64-static -L $sysroot" \
  bash "$SOURCE_DIR/tests/e2e/linux_bytes.sh" || rc=$?
check "linux_bytes.sh on the arm64 binary under qemu-aarch64-static passes (status $rc)" "" \
  test "$rc" = 0
e2e_done
