# Each Windows .exe is one file that runs on a bare Windows 7 or later: a
# console program of its architecture that imports only DLLs every Windows
# has in System32 (kernel32, advapi32, msvcrt, setupapi), so none of mingw's
# runtime DLLs (libstdc++, libgcc_s, libwinpthread) is needed beside it, and
# from them only functions Windows 7 has (the list in windows7_imports.txt,
# with how it was made); ntdll is reached through GetProcAddress alone.
source "$(dirname "$0")/lib/common.bash"
need "$SMSPROBE_EXE" "$SMSPROBE_EXE_X86" x86_64-w64-mingw32-objdump

system_dlls=(kernel32.dll advapi32.dll msvcrt.dll setupapi.dll)
printf '%s\n' "${system_dlls[@]}" | sort >"$E2E_DIR/allowed"
grep -v '^#' "$(dirname "$0")/windows7_imports.txt" | grep . | sort \
  >"$E2E_DIR/windows7"

# imported_functions HEADERS: "dll function" for each import of the dump,
# "dll #N" for one imported by ordinal alone.
imported_functions() {
  awk '/^[[:space:]]*DLL Name: / { dll = tolower($3); listing = 0; next }
       dll != "" && /Hint\/Ord/ { listing = 1; next }
       listing && NF == 0 { listing = 0; dll = ""; next }
       listing { print dll, (NF >= 3 && $3 != "<none>") ? $3 : "#" $2 }' "$1" |
    sort -u
}

#      label exe                 magic
builds=("x64 $SMSPROBE_EXE       PE32+"
        "x86 $SMSPROBE_EXE_X86   PE32")
for build in "${builds[@]}"; do
  read -r label exe magic <<<"$build"
  headers="$E2E_DIR/headers.$label"
  x86_64-w64-mingw32-objdump -p "$exe" >"$headers"
  sed -n 's/^[[:space:]]*DLL Name: //p' "$headers" |
    tr '[:upper:]' '[:lower:]' | sort >"$E2E_DIR/imports.$label"
  imported_functions "$headers" >"$E2E_DIR/functions.$label"

  check "$label: $magic" "$headers" grep -q "^Magic.*($magic)" "$headers"
  check "$label: a console program (Windows CUI)" "$headers" \
    grep -q '^Subsystem.*(Windows CUI)' "$headers"
  check "$label: imports kernel32.dll (the import table was read)" \
    "$E2E_DIR/imports.$label" grep -qx kernel32.dll "$E2E_DIR/imports.$label"
  comm -23 "$E2E_DIR/imports.$label" "$E2E_DIR/allowed" >"$E2E_DIR/foreign.$label"
  check "$label: imports no DLL beyond ${system_dlls[*]}" "$E2E_DIR/foreign.$label" \
    test ! -s "$E2E_DIR/foreign.$label"
  check "$label: imports CreateFileA and ReadConsoleInputA (the functions were read)" \
    "$E2E_DIR/functions.$label" bash -c 'grep -qx "kernel32.dll CreateFileA" "$1" &&
      grep -qx "kernel32.dll ReadConsoleInputA" "$1"' _ "$E2E_DIR/functions.$label"
  comm -23 "$E2E_DIR/functions.$label" "$E2E_DIR/windows7" >"$E2E_DIR/newer.$label"
  check "$label: imports only functions Windows 7 has (windows7_imports.txt)" \
    "$E2E_DIR/newer.$label" test ! -s "$E2E_DIR/newer.$label"
done

e2e_done
