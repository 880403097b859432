# Both Windows builds carry, read back from the built files themselves (a
# parser of the PE and resource layouts of our own, lib/pe_resources.py): no
# link time, a version resource with the project's version (SMSPROBE_VERSION,
# the same CMake gave the build) and an application manifest that asks for
# no elevation and names Windows 7, 8, 8.1 and 10/11 as supported.
source "$(dirname "$0")/lib/common.bash"
need python3 "$SMSPROBE_EXE" "$SMSPROBE_EXE_X86"
[[ -n "${SMSPROBE_VERSION:-}" ]] || die "SMSPROBE_VERSION is not set"
reader="$(dirname "$0")/lib/pe_resources.py"
export PYTHONIOENCODING=utf-8

# 1.0.0 -> 1.0.0.0; 1.0.0-3-gabc1234 (three commits after the tag) -> 1.0.0.3.
if [[ "$SMSPROBE_VERSION" =~ ^([0-9]+\.[0-9]+\.[0-9]+)(-([0-9]+)-g[0-9a-f]+)?$ ]]; then
  numbers="${BASH_REMATCH[1]}.${BASH_REMATCH[3]:-0}"
  flags=$([[ -n "${BASH_REMATCH[2]}" ]] && echo 0x2 || echo 0x0)  # VS_FF_PRERELEASE
else
  die "SMSPROBE_VERSION '$SMSPROBE_VERSION' is not X.Y.Z or X.Y.Z-N-gHASH"
fi

# expected FORMAT MACHINE MANIFEST_ARCH: what pe_resources.py must print.
expected() {
  local block
  printf '%s\n' "format $1" "machine $2" "timestamp 0" \
    "resource 16/1/1033" "resource 24/1/1033" \
    "fixed FileVersion $numbers" "fixed ProductVersion $numbers" \
    "fixed FileFlags $flags" "fixed FileOS 0x40004" "fixed FileType 0x1"
  for block in "040904B0 Finds SMS modems on serial ports" \
    "080404B0 Quellmar短信设备检测工具"; do
    printf 'string %s\n' "${block%% *} ProductName smsprobe" \
      "${block%% *} FileDescription ${block#* }" \
      "${block%% *} FileVersion $SMSPROBE_VERSION" \
      "${block%% *} ProductVersion $SMSPROBE_VERSION" \
      "${block%% *} InternalName smsprobe" \
      "${block%% *} OriginalFilename smsprobe.exe"
  done
  printf '%s\n' "translation 0x0409 1200" "translation 0x0804 1200" \
    "manifest identity name smsprobe" \
    "manifest identity processorArchitecture $3" \
    "manifest identity type win32" "manifest identity version $numbers" \
    "manifest level asInvoker uiAccess false" \
    "manifest supportedOS {35138b9a-5d96-4fbd-8e2d-a2440225f93a}" \
    "manifest supportedOS {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" \
    "manifest supportedOS {1f676c76-80e1-4239-95bb-83d0f6d0da78}" \
    "manifest supportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
}

#      label exe                 format machine manifest arch
builds=("x64 $SMSPROBE_EXE       PE32+  x64     amd64"
        "x86 $SMSPROBE_EXE_X86   PE32   x86     x86")
for build in "${builds[@]}"; do
  read -r label exe format machine arch <<<"$build"
  expected "$format" "$machine" "$arch" >"$E2E_DIR/want.$label"
  rc=0
  python3 "$reader" "$exe" >"$E2E_DIR/got.$label" 2>"$E2E_DIR/err.$label" || rc=$?
  if gate "$label: read back (status $rc)" "$E2E_DIR/err.$label" test "$rc" = 0; then
    check_same "$label: header, version resource and manifest" \
      "$E2E_DIR/want.$label" "$E2E_DIR/got.$label"
  fi
done

# The reader sees what the file holds: the x64 file with one byte of its
# manifest changed reads differently, and a file cut short is refused.
python3 - "$SMSPROBE_EXE" "$E2E_DIR/altered.exe" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert data.count(b'level="asInvoker"') == 1, "the manifest's level is not in the file once"
open(sys.argv[2], "wb").write(data.replace(b'level="asInvoker"', b'level="asInvokes"'))
PY
python3 "$reader" "$E2E_DIR/altered.exe" >"$E2E_DIR/got.altered" 2>&1 || true
check "a changed manifest byte shows (asInvokes)" "$E2E_DIR/got.altered" \
  grep -qx 'manifest level asInvokes uiAccess false' "$E2E_DIR/got.altered"
head -c 4096 "$SMSPROBE_EXE" >"$E2E_DIR/cut.exe"
check "a file cut short is refused" "" \
  bash -c '! python3 "$1" "$2" >/dev/null 2>&1' _ "$reader" "$E2E_DIR/cut.exe"

e2e_done
