# Each static binary out of its tarball, against the simulated modems on
# pseudo-terminals: the byte-for-byte end-to-end test of the native binary
# (tests/e2e/linux_bytes.sh), run on it under its qemu-user emulator with no
# -L (there is nothing to load), on the oldest core of its family that it is
# for (STATIC_OLDEST_CPU), so that an instruction that core lacks fails
# here and not on a user's machine: the MIPS ones on the 4Kc (MIPS32
# release 1, no FPU: OpenWrt's mips_mips32 and mipsel_mips32 routers), once
# more on the 24Kc (release 2, no FPU: the cores of most routers) and on the
# 74Kf, which has an FPU (the soft-float program is the same on all), the ARMv5 one on the ARM926
# (no VFP) and once more on the core of the Raspberry Pi Zero and 1
# (arm1176, ARMv6), the i686 one on a Pentium II (no SSE), the arm64 one on
# the Cortex-A53, the x86_64 one on qemu64 (the first x86-64 level) and
# natively as well. The runs wait on their modems far more than they
# compute, so they run all at once.
source "$(dirname "$0")/lib.bash"
need tar "$MODEM_SIM_BIN"
for arch in "${STATIC_ARCHES[@]}"; do
  need "${STATIC_QEMU[$arch]}"
  need_release_files "$(static_tarball "$arch")"
done

# Each run: its name, the architecture, the emulator and its options ("-"
# for none).
runs=()
for arch in "${STATIC_ARCHES[@]}"; do
  runs+=("$arch $arch ${STATIC_QEMU[$arch]} -cpu ${STATIC_OLDEST_CPU[$arch]}")
done
runs+=("x86_64-native x86_64 -" "armv5-arm1176 armv5 qemu-arm-static -cpu arm1176"
  "mipsel-24Kc mipsel qemu-mipsel-static -cpu 24Kc" "mips-24Kc mips qemu-mips-static -cpu 24Kc"
  "mipsel-74Kf mipsel qemu-mipsel-static -cpu 74Kf" "mips-74Kf mips qemu-mips-static -cpu 74Kf")

for arch in "${STATIC_ARCHES[@]}"; do
  mkdir "$E2E_DIR/$arch"
  tar -C "$E2E_DIR/$arch" --strip-components=1 -xzf "$(static_tarball "$arch")" ||
    die "$(static_tarball "$arch") does not unpack"
done
pids=()
for run in "${runs[@]}"; do
  read -r name arch runner <<<"$run"
  [[ "$runner" == - ]] && runner=""
  (SMSPROBE_BIN="$E2E_DIR/$arch/smsprobe" SMSPROBE_RUNNER="$runner" E2E_VARIANT="$name" \
    bash "$SOURCE_DIR/tests/e2e/linux_bytes.sh" >"$E2E_DIR/$name.out" 2>&1
  echo $? >"$E2E_DIR/$name.rc") &
  pids+=($!)
done
wait "${pids[@]}" || true
for run in "${runs[@]}"; do
  read -r name arch runner <<<"$run"
  if [[ "$runner" == - ]]; then how=natively; else how="under $runner"; fi
  check "$name: linux_bytes.sh on the static $arch binary, $how, passes (status $(cat "$E2E_DIR/$name.rc"))" \
    "$E2E_DIR/$name.out" test "$(cat "$E2E_DIR/$name.rc")" = 0
done
e2e_done
