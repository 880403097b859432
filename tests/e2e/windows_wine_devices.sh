# The Windows build under Wine with a device tree of its own: what the .exe
# tells of each COM port from SetupAPI, why an open was refused in the
# system's words and who holds a busy port from the handle list, which port
# of a USB device is which, and the USB modems with no COM port yet.
#
# The devices are registry fixtures that the test writes and imports (a
# UTF-16 .reg file with its byte order mark: in an ANSI one Wine reads the
# hex(7) multi-strings as garbage): nodes below
# HKLM\SYSTEM\CurrentControlSet\Enum\USB, each with its ClassGUID (Wine skips
# a node without one), hardware id, manufacturer, service and "Device
# Parameters\PortName", the properties Wine keeps below the node's
# Properties key (the parent, the problem code, the bus's product string),
# a modem's AttachedTo in its driver key. Wine's SetupAPI lists every node as
# present; a port counts only when its COM name is in SERIALCOMM, as on
# Windows. The tree:
#   - a Quectel-like modem: four Ports-class ports (COM21 DM, COM22 NMEA,
#     COM23 AT, COM25 debug) and a Modem-class device on COM24, below one
#     USB device with a serial number; COM23 and COM24 answer AT;
#   - a SimTech-like modem that gives no serial number (Windows makes up an
#     instance id with '&'): COM31 AT, COM32 NMEA, COM33 held by a Wine
#     process (port_holder.exe), which the handle list names;
#   - COM41, held by a process outside Wine: refused, no holder in sight;
#   - COM42, in SERIALCOMM with no device node (its device gone), and a
#     node whose COM43 is in no SERIALCOMM (a stick plugged in once);
#   - a stick in storage mode (USBSTOR), one with no driver (problem code
#     28, "Other devices"), one in network mode (RNDIS): no COM port.
# A busy port: Wine keeps no share mode on a device, so a native helper sets
# TIOCEXCL on the pty of COM33 (after the Wine holder opened it) and of
# COM41; Wine's open then fails with EBUSY, which it gives as error 33. As
# root, every Wine process runs without CAP_SYS_ADMIN, which would pass
# TIOCEXCL (setpriv --bounding-set=-all), the server that opens the devices
# too. The table, standard error line by line and the JSON records field by
# field; with -p the same.
source "$(dirname "$0")/lib/wine.bash"
need python3 "${E2E_HELPER_CXX:=x86_64-w64-mingw32-g++-win32}"
wine_without_caps

holder="$E2E_DIR/port_holder.exe"
"$E2E_HELPER_CXX" -O1 -static -s -o "$holder" \
  "$SOURCE_DIR/tests/e2e/lib/port_holder.cpp" >"$E2E_DIR/cc.log" 2>&1 ||
  { cat "$E2E_DIR/cc.log"; die "port_holder.exe did not build"; }

# The modems: COM21..COM25 the Quectel-like one's, COM31 and COM32 the
# SimTech-like one's.
QUECTEL=(silent silent standard standard silent)
SIMTECH=(standard silent)
e2e_sims "${QUECTEL[@]}" "${SIMTECH[@]}"
maps=()
for i in 0 1 2 3 4; do maps+=("COM$((21 + i))=/dev/${SIM_PORTS[i]}"); done
maps+=("COM31=/dev/${SIM_PORTS[5]}" "COM32=/dev/${SIM_PORTS[6]}")

# The busy ports' ptys, made busy by a native helper (TIOCEXCL) once the
# Wine holder has COM33 open.
wine_exclusive_ptys 2
busy_held="${EXCLUSIVE_PTYS[0]}" busy_alone="${EXCLUSIVE_PTYS[1]}"
maps+=("COM33=$busy_held" "COM41=$busy_alone" "COM42=$WINE_MISSING")

# The device tree, as a .reg file in UTF-16 with its byte order mark.
cat >"$E2E_DIR/tree.py" <<'PY'
import sys
PORTS = "{4d36e978-e325-11ce-bfc1-08002be10318}"
MODEM = "{4d36e96d-e325-11ce-bfc1-08002be10318}"
USB = "{36fc9e60-c465-11cf-8056-444553540000}"
NET = "{4d36e972-e325-11ce-bfc1-08002be10318}"
OTHER = "{4d36e97e-e325-11ce-bfc1-08002be10318}"
DEVICE = "{4340a6c5-93fa-4706-972c-7b648008a5a7}"  # 8 parent, 3 problem code
BUS = "{540b947e-8b40-45bc-a8a2-6a0b894cbda2}"     # 4 the bus's product string
ROOT = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet"
lines = ["Windows Registry Editor Version 5.00", ""]
drivers = [0]

def text(value):
    return '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')

def multi(values):
    data = "".join(v + "\0" for v in values) + "\0"
    return "hex(7):" + ",".join("%02x" % b for b in data.encode("utf-16-le"))

def prop(kind, data):
    # Wine keeps a property's type as 0xffff0000 and the DEVPROPTYPE.
    return "hex(%x):" % (0xFFFF0000 | kind) + ",".join("%02x" % b for b in data)

def key(path, values):
    lines.append("[%s]" % path)
    lines.extend(("@" if name is None else text(name)) + "=" + value
                 for name, value in values)
    lines.append("")

def node(instance, cls, hardware, friendly=None, desc=None, mfg=None,
         service=None, port=None, attached=None, parent=None, problem=None,
         bus=None):
    path = ROOT + "\\Enum\\" + instance
    values = [("ClassGUID", text(cls)), ("HardwareID", multi(hardware))]
    for name, value in (("FriendlyName", friendly), ("DeviceDesc", desc),
                        ("Mfg", mfg), ("Service", service)):
        if value is not None:
            values.append((name, text(value)))
    if attached is not None:
        driver = "%s\\%04d" % (cls, drivers[0])
        drivers[0] += 1
        values.append(("Driver", text(driver)))
        key(ROOT + "\\Control\\Class\\" + driver, [("AttachedTo", text(attached))])
    key(path, values)
    if port is not None:
        key(path + "\\Device Parameters", [("PortName", text(port))])
    if parent is not None:
        key(path + "\\Properties\\" + DEVICE + "\\0008",
            [(None, prop(0x12, (parent + "\0").encode("utf-16-le")))])
    if problem is not None:
        key(path + "\\Properties\\" + DEVICE + "\\0003",
            [(None, prop(0x7, problem.to_bytes(4, "little")))])
    if bus is not None:
        key(path + "\\Properties\\" + BUS + "\\0004",
            [(None, prop(0x12, (bus + "\0").encode("utf-16-le")))])

quectel = r"USB\VID_2C7C&PID_0125\0123456789ABCDEF"
node(quectel, USB, [r"USB\VID_2C7C&PID_0125&REV_0318", r"USB\VID_2C7C&PID_0125"],
     desc="USB Composite Device", mfg="(Standard USB Host Controller)",
     service="usbccgp", bus="EC25")
for mi, name, com in ((0, "Quectel USB DM Port", "COM21"),
                      (1, "Quectel USB NMEA Port", "COM22"),
                      (2, "Quectel USB AT Port", "COM23"),
                      (4, "Quectel USB Debug Port", "COM25")):
    node(r"USB\VID_2C7C&PID_0125&MI_%02X\6&2C7C0125&0&%04d" % (mi, mi), PORTS,
         [r"USB\VID_2C7C&PID_0125&REV_0318&MI_%02X" % mi,
          r"USB\VID_2C7C&PID_0125&MI_%02X" % mi],
         friendly="%s (%s)" % (name, com), mfg="Quectel", service="qcusbser",
         port=com, parent=quectel)
node(r"USB\VID_2C7C&PID_0125&MI_03\6&2C7C0125&0&0003", MODEM,
     [r"USB\VID_2C7C&PID_0125&REV_0318&MI_03"], friendly="Quectel USB Modem",
     mfg="Quectel", service="qcusbser", attached="COM24", parent=quectel)
simtech = r"USB\VID_1E0E&PID_9001\6&1A2B3C4D&0&3"
node(simtech, USB, [r"USB\VID_1E0E&PID_9001&REV_0318"],
     desc="USB Composite Device", service="usbccgp")
for mi, name, com in ((1, "SimTech HS-USB Diagnostics 9001", "COM33"),
                      (2, "SimTech HS-USB AT Port 9001", "COM31"),
                      (3, "SimTech HS-USB NMEA 9001", "COM32")):
    node(r"USB\VID_1E0E&PID_9001&MI_%02X\7&2B3C4D5E&0&%04d" % (mi, mi), PORTS,
         [r"USB\VID_1E0E&PID_9001&REV_0318&MI_%02X" % mi],
         friendly="%s (%s)" % (name, com), mfg="SimTech", service="qcusbser",
         port=com, parent=simtech)
gone = r"USB\VID_2C7C&PID_0125\GONE0001"
node(gone, USB, [r"USB\VID_2C7C&PID_0125&REV_0318"], service="usbccgp")
node(r"USB\VID_2C7C&PID_0125&MI_02\6&11111111&0&0002", PORTS,
     [r"USB\VID_2C7C&PID_0125&REV_0318&MI_02"],
     friendly="Quectel USB AT Port (COM43)", mfg="Quectel", service="qcusbser",
     port="COM43", parent=gone)
node(r"USB\VID_12D1&PID_1F01\0123456789AB", USB, [r"USB\VID_12D1&PID_1F01&REV_0102"],
     desc="USB Mass Storage Device", mfg="Compatible USB storage device",
     service="USBSTOR", bus="HUAWEI Mobile")
node(r"USB\VID_19D2&PID_0117\7&1A2B3C4D&0&2", OTHER, [r"USB\VID_19D2&PID_0117&REV_0000"],
     desc="ZTE WCDMA Technologies MSM", problem=28)
hilink = r"USB\VID_12D1&PID_14DC\8&12345678&0&1"
node(hilink, USB, [r"USB\VID_12D1&PID_14DC&REV_0102"], desc="USB Composite Device",
     service="usbccgp", bus="HiLink")
node(r"USB\VID_12D1&PID_14DC&MI_00\9&1&0&0000", NET,
     [r"USB\VID_12D1&PID_14DC&REV_0102&MI_00"],
     friendly="Remote NDIS based Internet Sharing Device", service="rndismp6",
     parent=hilink)
sys.stdout.buffer.write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))
PY
python3 "$E2E_DIR/tree.py" >"$E2E_DIR/tree.reg"
wine reg import "$E2E_DIR/tree.reg" >"$E2E_DIR/reg.log" 2>&1 ||
  { cat "$E2E_DIR/reg.log"; die "wine reg import of the device tree failed"; }
wine_map_ports "${maps[@]}"

# COM33 opened by a Wine process, then both busy ports made exclusive.
wine_hold_port "$holder" COM33
holder_pid="$HOLDER_PID"
wine_make_exclusive

crlf() { sed 's/$/\r/'; }
# Wine opens a COM name whose device is missing, and fails every call on it
# with error 1 (as in windows_wine.sh).
missing_turn() {
  printf 'WriteComm failed with error 1.\nGetCommState failed with error 1.\n'
  printf 'WriteComm failed with error 1.\n'
  unavailable_row "$1"
}
{
  table_head
  printf 'filurefilureGetCommState failed with error 1.\n'
  for i in 0 1 2 3 4; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${QUECTEL[i]}" "\\\\.\\COM$((21 + i))"
  done
  for i in 0 1; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${SIMTECH[i]}" "\\\\.\\COM$((31 + i))"
  done
  for port in COM33 COM41; do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "\\\\.\\$port"
  done
  printf '%s\n' "$RULE_DASH"
  missing_turn '\\.\COM42'
  table_foot
} | crlf >"$E2E_DIR/want"

# The modems without a COM port, in the order of Wine's nodes; every run
# tells them, also with --json.
want_portless() {
  printf 'smsprobe: %s\r\n' \
    'USB device 12d1:14dc (HiLink, at USB\VID_12D1&PID_14DC\8&12345678&0&1) has no COM port: it is in its network mode (service rndismp6)' \
    '  a modem in its network mode has no AT port until its mode is switched: on its web page, or with the maker'"'"'s tool' \
    'USB device 12d1:1f01 (HUAWEI Mobile, serial 0123456789AB) has no COM port: it is in its storage mode (service USBSTOR)' \
    '  the maker'"'"'s setup on the stick'"'"'s CD-ROM drive installs its driver and switches it to its modem mode; so does the maker'"'"'s switching tool' \
    'USB device 19d2:0117 (ZTE WCDMA Technologies MSM, at USB\VID_19D2&PID_0117\7&1A2B3C4D&0&2) has no COM port: no driver is installed for it (problem code 28)' \
    '  install the maker'"'"'s USB driver for it; until then Device Manager shows it under "Other devices"'
}
{
  printf 'smsprobe: %s\r\n' \
    "COM33: in use by port_holder.exe (pid $holder_pid)" \
    'COM41: in use by another program' \
    'the program that holds a port "in use by another program" belongs to another user or is a service, out of this user'"'"'s sight: a console opened as administrator shows it (smsprobe.exe run from there names it)' \
    'USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF): COM21 "Quectel USB DM Port", COM22 "Quectel USB NMEA Port", COM23 "Quectel USB AT Port" answers AT, COM24 "Quectel USB Modem" answers AT, COM25 "Quectel USB Debug Port"' \
    'USB device 1e0e:9001 (SimTech, at USB\VID_1E0E&PID_9001\6&1A2B3C4D&0&3): COM31 "SimTech HS-USB AT Port 9001" answers AT, COM32 "SimTech HS-USB NMEA 9001", COM33 "SimTech HS-USB Diagnostics 9001"'
  want_portless
} >"$E2E_DIR/want.err"

# In host mode the machine's own COM ports come in between: their rows and
# reasons are left out of the comparison.
ours() {
  if [[ "$WINE_DEV" == private ]]; then cat "$1"; else grep -a 'COM[2-4][0-9]\|USB device\|^smsprobe:  \|holds a port' "$1" || true; fi
}
for args in "" -p; do
  label="${args:-one after another}"
  rc=0
  wine "$SMSPROBE_EXE" $args </dev/null >"$E2E_DIR/out$args" 2>"$E2E_DIR/err$args" || rc=$?
  check "$label: status 0 (was $rc)" "$E2E_DIR/err$args" test "$rc" = 0
  if [[ "$WINE_DEV" == private ]]; then
    check_same "$label: the whole table, byte for byte" "$E2E_DIR/want" "$E2E_DIR/out$args"
  fi
  ours "$E2E_DIR/want.err" >"$E2E_DIR/want.err.ours"
  ours "$E2E_DIR/err$args" >"$E2E_DIR/err.ours$args"
  check_same "$label: standard error, every line" "$E2E_DIR/want.err.ours" "$E2E_DIR/err.ours$args"
done

# --json: each record, field by field; standard error keeps what no record
# holds, the modems without a COM port.
cat >"$E2E_DIR/json_check.py" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="ascii"))
holder_pid, exact = int(sys.argv[2]), sys.argv[3] == "private"
quectel = r"USB\VID_2C7C&PID_0125\0123456789ABCDEF"
simtech = r"USB\VID_1E0E&PID_9001\6&1A2B3C4D&0&3"
def usb(vendor, product, manufacturer, model, serial, interface, location):
    return {"vendor": vendor, "product": product, "manufacturer": manufacturer,
            "model": model, "serial": serial, "interface": interface,
            "location": location}
def q(interface):
    return usb("2c7c", "0125", "Quectel", "EC25", "0123456789ABCDEF", interface, quectel)
def s(interface):
    return usb("1e0e", "9001", "SimTech", None, None, interface, simtech)
held = lambda text: {"code": "held", "text": text}
want = {
    "COM21": ("Quectel USB DM Port", q(0), "no-answer", None, []),
    "COM22": ("Quectel USB NMEA Port", q(1), "no-answer", None, []),
    "COM23": ("Quectel USB AT Port", q(2), "answered", None, []),
    "COM24": ("Quectel USB Modem", q(3), "answered", None, []),
    "COM25": ("Quectel USB Debug Port", q(4), "no-answer", None, []),
    "COM31": ("SimTech HS-USB AT Port 9001", s(2), "answered", None, []),
    "COM32": ("SimTech HS-USB NMEA 9001", s(3), "no-answer", None, []),
    "COM33": ("SimTech HS-USB Diagnostics 9001", s(1), "unavailable",
              held("in use by port_holder.exe (pid %d)" % holder_pid),
              [{"pid": holder_pid, "command": "port_holder.exe"}]),
    "COM41": (None, None, "unavailable", held("in use by another program"), []),
    "COM42": (None, None, "unavailable",
              {"code": "not-configurable",
               "text": "opened, but the port took no line settings"}, []),
}
fails = []
records = [r for r in doc["ports"] if r["name"] in want or exact]
if [r["name"] for r in records] != list(want):
    fails.append("names %s" % [r["name"] for r in records])
for r in records:
    if r["name"] not in want:
        continue
    description, identity, state, reason, holders = want[r["name"]]
    got = {"description": r.get("description"), "usb": r.get("usb"),
           "state": r.get("state"), "reason": r.get("reason"),
           "holders": r.get("holders"), "device": r.get("device"),
           "lasting_names": r.get("lasting_names")}
    expected = {"description": description, "usb": identity, "state": state,
                "reason": reason, "holders": holders,
                "device": "\\\\.\\" + r["name"], "lasting_names": []}
    for field in expected:
        if got[field] != expected[field]:
            fails.append("%s: %s is %r, expected %r" % (r["name"], field, got[field], expected[field]))
for f in fails:
    print(f)
sys.exit(1 if fails else 0)
PY
for args in "--json" "--json -p"; do
  rc=0
  wine "$SMSPROBE_EXE" $args </dev/null >"$E2E_DIR/out.json" 2>"$E2E_DIR/err.json" || rc=$?
  check "$args: status 0, a modem answered (was $rc)" "$E2E_DIR/err.json" test "$rc" = 0
  check "$args: each record, field by field" "$E2E_DIR/out.json" \
    python3 "$E2E_DIR/json_check.py" "$E2E_DIR/out.json" "$holder_pid" "$WINE_DEV"
  want_portless >"$E2E_DIR/want.err.json"
  ours "$E2E_DIR/want.err.json" >"$E2E_DIR/want.err.json.ours"
  ours "$E2E_DIR/err.json" >"$E2E_DIR/err.json.ours"
  check_same "$args: standard error, the modems without a COM port only" \
    "$E2E_DIR/want.err.json.ours" "$E2E_DIR/err.json.ours"
done

wine_done
