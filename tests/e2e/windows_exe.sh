# The Windows .exe is one file that runs on a bare Windows: a 64-bit
# console program that imports only DLLs every Windows has in System32, so
# none of mingw's runtime DLLs (libstdc++, libgcc_s, libwinpthread) is needed
# beside it.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_EXE" x86_64-w64-mingw32-objdump

system_dlls=(kernel32.dll advapi32.dll msvcrt.dll)
x86_64-w64-mingw32-objdump -p "$SMSPROBE_EXE" >"$E2E_DIR/headers"
sed -n 's/^[[:space:]]*DLL Name: //p' "$E2E_DIR/headers" |
  tr '[:upper:]' '[:lower:]' | sort >"$E2E_DIR/imports"

check "PE32+ (64-bit)" "$E2E_DIR/headers" grep -q '^Magic.*(PE32+)' "$E2E_DIR/headers"
check "a console program (Windows CUI)" "$E2E_DIR/headers" \
  grep -q '^Subsystem.*(Windows CUI)' "$E2E_DIR/headers"
check "imports kernel32.dll (the import table was read)" "$E2E_DIR/imports" \
  grep -qx kernel32.dll "$E2E_DIR/imports"
printf '%s\n' "${system_dlls[@]}" | sort >"$E2E_DIR/allowed"
comm -23 "$E2E_DIR/imports" "$E2E_DIR/allowed" >"$E2E_DIR/foreign"
check "imports no DLL beyond ${system_dlls[*]}" "$E2E_DIR/foreign" \
  test ! -s "$E2E_DIR/foreign"

e2e_done
