# The Linux binary on real kernel drivers: Debian's kernel in a QEMU virtual
# machine (TCG, no KVM needed), with simulated modems behind
#   - 8250: two ISA 16550 UARTs and a PCI one, with the driver's phantom
#     ports beside them, and ftdi_sio: three of QEMU's FTDI adapters on its
#     xHCI controller; their modems run here on the host, on ptys that QEMU
#     opens as host serial lines, so the rate the guest sets reaches them;
#   - cdc_acm and option: the guest's own USB gadget stack (dummy_hcd), a
#     CDC-ACM gadget and one with a Quectel EC25's ids, three ports each,
#     their modems served inside the guest on the gadgets' ttys.
# Each driver has a modem that answers, one that answers only at 115200 and
# a silent one; standard error says which port of each USB device is which. The guest (guest_init.sh) makes the links of /dev/serial as
# udev would, runs the tool on its own port list as root (also with -p,
# every port at once: the same bytes), as a user in
# dialout and as one outside it (one port made root's alone for that run),
# reads the ports' settings around a scan, asks the EC25 gadget's modem for
# its --details through the option driver, and unplugs a USB modem in its
# dialogue; this script checks what comes back, byte for byte, standard
# error included.
: "${SOURCE_DIR:?SOURCE_DIR, the source tree, is not set (ctest sets it)}"
source "$SOURCE_DIR/tests/e2e/lib/common.bash"
source "$SOURCE_DIR/tests/e2e/lib/trace.bash"
source "$(dirname "$0")/lib/image.bash"
# depmod lives in sbin, which an ordinary user's PATH may lack.
PATH="$PATH:/usr/sbin:/sbin"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" qemu-system-x86_64 /bin/busybox cpio \
  depmod dpkg-deb apt-get strace ldd timeout python3
[[ -n "${SMSPROBE_BUILD_DIR:-}" ]] || die "SMSPROBE_BUILD_DIR is not set"

vm_kernel "$SMSPROBE_BUILD_DIR/vm-cache"
echo "kernel: $KERNEL_VERSION"

# --- The host's modems, behind the guest's 8250 UARTs and FTDI adapters -----
HOST_PERSONAS=(standard fast-only silent standard fast-only silent)
e2e_sims "${HOST_PERSONAS[@]}"
HOST_PTYS=("${SIM_PORTS[@]}")

# --- The guest -----------------------------------------------------------------
printf '%s\n' 'root:x:0:0:root:/:/bin/sh' 'modem:x:1000:1000::/tmp:/bin/sh' \
  'guest:x:1001:1001::/tmp:/bin/sh' >"$E2E_DIR/passwd"
printf '%s\n' 'root:x:0:' 'dialout:x:20:modem' 'modem:x:1000:' 'guest:x:1001:' \
  >"$E2E_DIR/group"
VM_PROGRAMS=("$SMSPROBE_BIN" "$MODEM_SIM_BIN" "$(command -v strace)")
# The release's static x86_64 binary too, out of its tarball (scripts/release
# makes it): the guest runs it as /bin/smsprobe-static.
static_tarball="${DIST_DIR:-}/smsprobe-${SMSPROBE_VERSION:-}-linux-x86_64.tar.gz"
STATIC_RUNS=()
if [[ -f "$static_tarball" ]]; then
  mkdir "$E2E_DIR/static"
  tar -C "$E2E_DIR/static" --strip-components=1 -xzf "$static_tarball" ||
    die "$static_tarball does not unpack"
  mv "$E2E_DIR/static/smsprobe" "$E2E_DIR/smsprobe-static"
  VM_PROGRAMS+=("$E2E_DIR/smsprobe-static")
  STATIC_RUNS=(static.root:scan static.outsider:outsider)
elif [[ "${CI:-}" == true ]]; then
  die "$static_tarball is missing (scripts/release makes it; CI=true: not leaving it out)"
else
  echo "NOTE: $static_tarball is missing: the static binary is left out of this run"
fi
VM_FILES=("$E2E_DIR/passwd:/etc/passwd" "$E2E_DIR/group:/etc/group")
# As an installed system has them: the kernel's modules.alias, and
# usb-modeswitch-data's udev rules (the package fetched like the kernel's,
# and unpacked).
VM_FILES+=("$KERNEL_ROOT/lib/modules/$KERNEL_VERSION/modules.alias:/lib/modules/$KERNEL_VERSION/modules.alias")
modeswitch_deb="$(vm_package "$SMSPROBE_BUILD_DIR/vm-cache/debs" usb-modeswitch-data)"
dpkg-deb -x "$modeswitch_deb" "$E2E_DIR/modeswitch"
modeswitch_rules="$(find "$E2E_DIR/modeswitch" -name 40-usb_modeswitch.rules | head -n 1)"
[[ -f "$modeswitch_rules" ]] || die "no 40-usb_modeswitch.rules in $modeswitch_deb"
VM_FILES+=("$modeswitch_rules:${modeswitch_rules#"$E2E_DIR/modeswitch"}")
vm_initramfs "$E2E_DIR/initrd" "$(dirname "$0")/guest_init.sh" \
  virtio_pci virtio_console xhci_pci ftdi_sio option cdc_acm \
  dummy_hcd configfs libcomposite usb_f_acm usb_f_serial \
  usb_f_mass_storage usb_f_ecm usb-storage cdc_ether

qemu=(qemu-system-x86_64 -accel tcg -machine pc -m 512 -smp 1
  -nodefaults -no-user-config -display none -vga none -no-reboot
  -kernel "$KERNEL_IMAGE" -initrd "$E2E_DIR/initrd"
  -append "quiet panic=-1"
  -device virtio-serial-pci
  -chardev "file,id=log,path=$E2E_DIR/guest.log"
  -device virtserialport,chardev=log,name=log
  -chardev "file,id=results,path=$E2E_DIR/results.tar"
  -device virtserialport,chardev=results,name=results
  -chardev "serial,id=isa0,path=/dev/${HOST_PTYS[0]}"
  -device isa-serial,chardev=isa0,index=0
  -chardev "serial,id=isa1,path=/dev/${HOST_PTYS[1]}"
  -device isa-serial,chardev=isa1,index=1
  -chardev "serial,id=pci0,path=/dev/${HOST_PTYS[2]}"
  -device pci-serial,chardev=pci0
  -device qemu-xhci,id=xhci)
for n in 0 1 2; do
  qemu+=(-chardev "serial,id=ftdi$n,path=/dev/${HOST_PTYS[3 + n]}"
    -device "usb-serial,bus=xhci.0,chardev=ftdi$n,id=ftdi$n")
done
start=$SECONDS
rc=0
timeout --kill-after=5 240 "${qemu[@]}" >"$E2E_DIR/qemu.out" 2>&1 || rc=$?
echo "virtual machine: ended with status $rc after $((SECONDS - start)) s"
R="$E2E_DIR/results"
mkdir "$R"
if ! gate "the guest ran to its end and sent its results" "$E2E_DIR/guest.log" \
  tar -C "$R" -xf "$E2E_DIR/results.tar"; then
  cat "$E2E_DIR/qemu.out"
  e2e_done
fi
check "QEMU ended by the guest's power-off (status 0, was $rc)" \
  "$E2E_DIR/qemu.out" test "$rc" = 0
check "the guest's set-up: every driver bound, every modem served" \
  "$R/failures" test ! -e "$R/failures"

# --- The guest's serial ports ---------------------------------------------------
# Each port, the driver its device is bound to (the 8250 ports found by PnP
# and PCI have the serial driver of 8250_pnp and 8250_pci), and the UART type
# the serial core reports (4: a 16550A; 0: the phantom port the 8250 driver
# registers with no UART there).
printf '%s\n' 'ttyACM0 cdc_acm' 'ttyACM1 cdc_acm' 'ttyACM2 cdc_acm' \
  'ttyS0 serial uart=4' 'ttyS1 serial uart=4' 'ttyS2 serial uart=4' \
  'ttyS3 serial8250 uart=0' \
  'ttyUSB0 ftdi_sio' 'ttyUSB1 ftdi_sio' 'ttyUSB2 ftdi_sio' \
  'ttyUSB3 option1' 'ttyUSB4 option1' 'ttyUSB5 option1' >"$E2E_DIR/want.ttys"
check_same "the guest's ttys with a device, and their drivers" \
  "$E2E_DIR/want.ttys" "$R/ttys"

# The tool's own list (no SMSPROBE_PORTS), in natural order, the phantom
# ttyS3 left out; each port with the modem behind it (a USB gadget's modem
# that answers only at 115200 is one that ignores the first AT).
PORTS=(ttyACM0 ttyACM1 ttyACM2 ttyS0 ttyS1 ttyS2 ttyUSB0 ttyUSB1 ttyUSB2
  ttyUSB3 ttyUSB4 ttyUSB5)
MODEMS=(standard fast-only silent standard fast-only silent
  standard fast-only silent standard fast-only silent)
{
  table_head
  for i in "${!PORTS[@]}"; do
    printf '%s\n' "$RULE_DASH"
    persona_row "${MODEMS[i]}" "$DEVICE_PREFIX${PORTS[i]}"
  done
  table_foot
} >"$E2E_DIR/want.scan"
# Outside dialout, no port opens: each fails in the opening pass and again
# at the second rate.
{
  table_head
  for i in "${!PORTS[@]}"; do printf 'filure'; done
  for i in "${!PORTS[@]}"; do
    printf '%s\n' "$RULE_DASH"
    unavailable_turn "$DEVICE_PREFIX${PORTS[i]}"
  done
  table_foot
} >"$E2E_DIR/want.outsider"
for run in root:scan root.parallel:scan dialout:scan outsider:outsider "${STATIC_RUNS[@]}"; do
  tag="${run%%:*}"
  check "$tag: the run ends, exit status $STATUS_DONE (was $(cat "$R/$tag.rc"))" \
    "$R/$tag.err" test "$(cat "$R/$tag.rc")" = "$STATUS_DONE"
  check_same "$tag: the whole table, every row byte for byte" \
    "$E2E_DIR/want.${run#*:}" "$R/$tag.out"
done

# --- What standard error says -----------------------------------------------------
# The three modems without a serial port, as the guest's drivers took them:
# usb-storage the storage-mode stick, cdc_ether the network-mode one (its
# network interface usb1: usb0 is the gadget's own side), nothing the
# unknown ids' vendor-specific interface.
printf '%s\n' '12d1:1f01 5-1 5-1:1.0 class=08 driver=usb-storage net=' \
  '12d1:14db 6-1 6-1:1.0 class=02 driver=cdc_ether net=usb1' \
  '12d1:14db 6-1 6-1:1.1 class=0a driver=cdc_ether net=' \
  '2c7c:0999 7-1 7-1:1.0 class=ff driver= net=' >"$E2E_DIR/want.portless"
check_same "the modems without a port: their interfaces and drivers" \
  "$E2E_DIR/want.portless" "$R/portless"
# Every run names each of them once, after the reasons, with what to do
# (usb-modeswitch-data knows the storage-mode stick by its rule for
# Huawei's sticks in storage mode).
want_portless() {
  printf 'smsprobe: %s\n' \
    'USB device 12d1:1f01 (smsprobe test storage, usb 5-1) has no serial port: it is in its storage mode, every interface mass storage (usb-storage)' \
    "  usb_modeswitch switches it to its modem mode: sudo apt install usb-modeswitch (Debian), opkg install usb-modeswitch (OpenWrt's usbmode); then plug it in again" \
    '  usb-modeswitch-data knows 12d1:1f01' \
    'USB device 12d1:14db (smsprobe test network, usb 6-1) has no serial port: it is in its network mode, the network interface usb1 (cdc_ether)' \
    "  a modem in network mode has no AT port until its mode is switched: on its web page, or with usb_modeswitch's configuration for it" \
    'USB device 2c7c:0999 (smsprobe test unknown, usb 7-1) has no serial port: no driver took its vendor-specific interface 0' \
    '  to let the option driver take it: echo 2c7c 0999 | sudo tee /sys/bus/usb-serial/drivers/option1/new_id' \
    '  on OpenWrt, the option driver is in the packages kmod-usb-serial-option and kmod-usb-serial-wwan'
}
# Which port of a USB device is which, after the lasting names: a line for
# each device with two or more of the listed ports, the ACM gadget's three
# (by its interfaces' string, the same on each, and their numbers) and the
# option gadget's three (no string of their own: their numbers), each
# port that answered AT in the scan marked; none for a UART, or for an FTDI
# adapter, which has one port. want_devices ACM EC25: the marks, one word
# per port, "yes" for a port that answered.
want_devices() {
  local acm=() ec25=() i
  read -r -a acm <<<"$1"
  read -r -a ec25 <<<"$2"
  local acm_line='USB device 1d6b:0104 (smsprobe test acm, serial 0001, at 3-1):'
  local ec25_line='USB device 2c7c:0125 (smsprobe test ec25, serial 0001, at 4-1):'
  local any=
  for i in 0 1 2; do
    acm_line+="$([[ $i == 0 ]] || printf ,) ttyACM$i \"CDC Abstract Control Model (ACM)\" interface $((2 * i))"
    [[ "${acm[i]}" != yes ]] || { acm_line+=' answers AT'; any=1; }
  done
  [[ -n "$any" ]] || acm_line+='; none answers AT'
  any=
  for i in 0 1 2; do
    ec25_line+="$([[ $i == 0 ]] || printf ,) ttyUSB$((i + 3)) interface $i"
    [[ "${ec25[i]}" != yes ]] || { ec25_line+=' answers AT'; any=1; }
  done
  [[ -n "$any" ]] || ec25_line+='; none answers AT'
  printf 'smsprobe: %s\n' "$acm_line" "$ec25_line"
}
# The links of /dev/serial, made as udev makes them (guest_init.sh), name
# every USB port whose modem answers AT, after the table: the ACM gadget's
# and the option gadget's first two (their fast-only modems answer the
# second AT), the first two FTDI adapters'. The UARTs have none, and their
# answering modems no line; the silent modems none either.
want_link() {
  printf 'smsprobe: %s answers AT; lasting names: /dev/serial/by-id/%s, /dev/serial/by-path/%s\n' "$@"
}
{
  want_link ttyACM0 usb-smsprobe_test_acm_0001-if00 platform-dummy_hcd.0-usb-0:1:1.0
  want_link ttyACM1 usb-smsprobe_test_acm_0001-if02 platform-dummy_hcd.0-usb-0:1:1.2
  want_link ttyUSB0 usb-QEMU_QEMU_USB_SERIAL_1-0000:00:04.0-1-if00-port0 pci-0000:00:04.0-usb-0:1:1.0-port0
  want_link ttyUSB1 usb-QEMU_QEMU_USB_SERIAL_1-0000:00:04.0-2-if00-port0 pci-0000:00:04.0-usb-0:2:1.0-port0
  want_link ttyUSB3 usb-smsprobe_test_ec25_0001-if00-port0 platform-dummy_hcd.1-usb-0:1:1.0-port0
  want_link ttyUSB4 usb-smsprobe_test_ec25_0001-if01-port0 platform-dummy_hcd.1-usb-0:1:1.1-port0
  want_devices "yes yes no" "yes yes no"
  want_portless
} >"$E2E_DIR/want.err.scan"
# Outside dialout every port is refused; ttyUSB2, made root's alone, with
# its owner, group and mode and what would open it.
{
  for port in "${PORTS[@]}"; do
    if [[ "$port" == ttyUSB2 ]]; then
      printf 'smsprobe: /dev/ttyUSB2: permission denied (owner root, group root, mode 0600)\n'
    else
      printf 'smsprobe: /dev/%s: permission denied\n' "$port"
    fi
  done
  printf 'smsprobe: %s\n' \
    'serial ports belong to the group dialout; to join it: sudo usermod -aG dialout $USER, then log in again' \
    'joining a group would not open the ttyUSB ports above: run smsprobe as root (sudo smsprobe), or, where udev makes the devices, give them to the group dialout with a rule:' \
    "  echo 'SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", GROUP=\"dialout\", MODE=\"0660\"' | sudo tee -a /etc/udev/rules.d/99-smsprobe.rules" \
    '  then sudo udevadm control --reload, sudo udevadm trigger, and join dialout: sudo usermod -aG dialout $USER, then log in again'
  want_devices "no no no" "no no no"
  want_portless
} >"$E2E_DIR/want.err.outsider"
for run in root:scan root.parallel:scan dialout:scan outsider:outsider "${STATIC_RUNS[@]}"; do
  tag="${run%%:*}"
  check_same "$tag: standard error, every line" \
    "$E2E_DIR/want.err.${run#*:}" "$R/$tag.err"
done

# --- The same scan as a JSON document (--json, as root) -------------------------
# Each port's record as its driver and udev's links give it: the USB ids
# and strings of the gadgets (guest_init.sh) and of QEMU's FTDI adapters,
# their interface numbers, the links of every USB port, none for a UART;
# each USB port's description, the interface's string where it has one
# (f_acm's control interface), else the device's product string (QEMU's
# FTDI adapter; f_serial, which gives its interface no string); and its
# location, the USB device's name as the guest found it walking sysfs
# (usb.locations), the same for the three ports of one gadget.
cat >"$E2E_DIR/json_check.py" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="ascii"))
ports, modems = sys.argv[2].split(), sys.argv[3].split()
locations = dict(line.split() for line in open(sys.argv[4]))
acm = ("1d6b", "0104", "smsprobe test", "acm", "0001")
ec25 = ("2c7c", "0125", "smsprobe test", "ec25", "0001")
usb = {"ttyACM0": acm + (0,), "ttyACM1": acm + (2,), "ttyACM2": acm + (4,),
       "ttyUSB3": ec25 + (0,), "ttyUSB4": ec25 + (1,), "ttyUSB5": ec25 + (2,)}
for n in range(3):
    usb["ttyUSB%d" % n] = ("0403", "6001", "QEMU", "QEMU USB SERIAL",
                           "1-0000:00:04.0-%d" % (n + 1), 0)
description = {"ttyACM%d" % n: "CDC Abstract Control Model (ACM)"
               for n in range(3)}
description.update({"ttyUSB%d" % (n + 3): "ec25" for n in range(3)})
description.update({"ttyUSB%d" % n: "QEMU USB SERIAL" for n in range(3)})
by_id = {"ttyACM%d" % n: "usb-smsprobe_test_acm_0001-if0%d" % (2 * n)
         for n in range(3)}
by_id.update({"ttyUSB%d" % (n + 3): "usb-smsprobe_test_ec25_0001-if0%d-port0" % n
              for n in range(3)})
by_id.update({"ttyUSB%d" % n: "usb-QEMU_QEMU_USB_SERIAL_1-0000:00:04.0-%d-if00-port0"
              % (n + 1) for n in range(3)})
fails = []
if [r["name"] for r in doc["ports"]] != ports:
    fails.append("names %s" % [r["name"] for r in doc["ports"]])
for r, modem in zip(doc["ports"], modems):
    name = r["name"]
    state = "no-answer" if modem == "silent" else "answered"
    rate = 9600 if modem == "standard" else 115200
    if (r["device"], r["state"], r["rate"]) != ("/dev/" + name, state, rate):
        fails.append("%s: %s %s %s" % (name, r["device"], r["state"], r["rate"]))
    want = usb.get(name)
    got = r["usb"] and tuple(r["usb"][k] for k in (
        "vendor", "product", "manufacturer", "model", "serial", "interface"))
    if got != want:
        fails.append("%s: usb %r, expected %r" % (name, got, want))
    if r["description"] != description.get(name):
        fails.append("%s: description %r, expected %r"
                     % (name, r["description"], description.get(name)))
    if r["usb"] and r["usb"]["location"] != locations.get(name):
        fails.append("%s: usb location %r, expected %r"
                     % (name, r["usb"]["location"], locations.get(name)))
    links = r["lasting_names"]
    if name in by_id:
        if len(links) != 2 or links[0] != "/dev/serial/by-id/" + by_id[name] or \
                not links[1].startswith("/dev/serial/by-path/"):
            fails.append("%s: lasting names %r" % (name, links))
    elif links:
        fails.append("%s: lasting names %r, expected none" % (name, links))
for gadget in (["ttyACM0", "ttyACM1", "ttyACM2"],
               ["ttyUSB3", "ttyUSB4", "ttyUSB5"]):
    shared = {r["usb"]["location"] for r in doc["ports"]
              if r["name"] in gadget and r["usb"]}
    if len(shared) != 1:
        fails.append("%s: locations %r, expected one" % (gadget, shared))
for f in fails:
    print(f)
sys.exit(1 if fails else 0)
PY
check "--json: exit status $STATUS_DONE (was $(cat "$R/json.rc"))" "$R/json.err" \
  test "$(cat "$R/json.rc")" = "$STATUS_DONE"
# Every port's reason is in its record; standard error keeps what is no
# port of the list, the USB modems without a serial port.
want_portless >"$E2E_DIR/want.err.json"
check_same "--json: standard error, the modems without a port only" \
  "$E2E_DIR/want.err.json" "$R/json.err"
check "--json: every port's record, its USB ids, strings, description, location and lasting names" \
  "$R/json.out" python3 "$E2E_DIR/json_check.py" "$R/json.out" "${PORTS[*]}" "${MODEMS[*]}" \
  "$R/usb.locations"

# --- The ports' settings, before and after the root scan --------------------------
check_same "every port's settings after the scan are those before it" \
  "$R/stty.before" "$R/stty.after"

# --- --details through the option driver ------------------------------------------
# The EC25 gadget's first port with the persona ec25 behind it: its row as
# without the option (no card by AT+CCID), then its block, the card's
# number from AT+QCCID; its record's details; standard error as every scan
# has it (its lasting names, the modems without a port), nothing of the
# details' own.
source "$SOURCE_DIR/tests/e2e/lib/details.bash"
{
  table_head
  printf '%s\n' "$RULE_DASH"
  row "${DEVICE_PREFIX}ttyUSB3" 9600 OK "$GBK_CARD_NOT_READ" "$GBK_NO_SIGNAL"
  table_foot
  details_block ec25 "${DEVICE_PREFIX}ttyUSB3"
} >"$E2E_DIR/want.details"
check "--details: the run ends, exit status $STATUS_DONE (was $(cat "$R/details.rc"))" \
  "$R/details.err" test "$(cat "$R/details.rc")" = "$STATUS_DONE"
check_same "--details: the row, then the EC25's block, through the option driver" \
  "$E2E_DIR/want.details" "$R/details.out"
{
  want_link ttyUSB3 usb-smsprobe_test_ec25_0001-if00-port0 platform-dummy_hcd.1-usb-0:1:1.0-port0
  want_portless
} >"$E2E_DIR/want.details.err"
check_same "--details: standard error, every line" "$E2E_DIR/want.details.err" "$R/details.err"
details_record ec25 >"$E2E_DIR/want.details.record"
check "--json --details: exit status $STATUS_DONE (was $(cat "$R/details.json.rc"))" \
  "$R/details.json.err" test "$(cat "$R/details.json.rc")" = "$STATUS_DONE"
check "--json --details: the EC25's details, field by field" "$R/details.json" \
  python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
want = json.load(open(sys.argv[2]))
ports = doc["ports"]
sys.exit(not (len(ports) == 1 and ports[0]["name"] == "ttyUSB3" and
              ports[0]["usb"]["vendor"] == "2c7c" and
              ports[0]["details"] == want))' "$R/details.json" "$E2E_DIR/want.details.record"

# --- Unplugged in the middle of the dialogue --------------------------------------
# ttyUSB3's modem vanishes as the AT reaches it, and its gadget (ttyUSB3,
# ttyUSB4) with it. ttyUSB3: the read ends at the hang-up; the reopen at the
# second rate finds no device. ttyS0 answers as always. ttyUSB4, opened
# before the unplug: its write fails, its read ends at once, its reopen
# finds nothing.
{
  table_head
  printf '%s\n' "$RULE_DASH"
  printf 'filureWriteComm failed with error 6.\n'
  unavailable_row "${DEVICE_PREFIX}ttyUSB3"
  printf '%s\n' "$RULE_DASH"
  persona_row standard "${DEVICE_PREFIX}ttyS0"
  printf '%s\n' "$RULE_DASH"
  printf 'WriteComm failed with error 31.\nfilureWriteComm failed with error 6.\n'
  unavailable_row "${DEVICE_PREFIX}ttyUSB4"
  table_foot
} >"$E2E_DIR/want.unplug"
check "unplug: the gadget was unbound during the scan" "$R/unplug.err" \
  test -e "$R/unplug.done"
check "unplug: the run ends, exit status $STATUS_DONE (was $(cat "$R/unplug.rc"))" \
  "$R/unplug.err" test "$(cat "$R/unplug.rc")" = "$STATUS_DONE"
check_same "unplug: the whole table, the scan going on past the lost ports" \
  "$E2E_DIR/want.unplug" "$R/unplug.out"
trace="$R/unplug.trace"
for port in ttyUSB3 ttyUSB4 ttyS0; do
  opens_of "$trace" "$port" >"$E2E_DIR/seg.$port"
done
check "unplug: ttyUSB3's read ends at the hang-up, not at its time-out" \
  "$E2E_DIR/seg.ttyUSB3" ends_at_hang_up "$E2E_DIR/seg.ttyUSB3"
check "unplug: ttyUSB4's write is refused (EIO)" "$E2E_DIR/seg.ttyUSB4" \
  write_refused "$E2E_DIR/seg.ttyUSB4"
check "unplug: ttyUSB4's read ends at the hang-up" "$E2E_DIR/seg.ttyUSB4" \
  ends_at_hang_up "$E2E_DIR/seg.ttyUSB4"
# Right after the hang-up the node may still be there, its device gone:
# the reopen finds no device, at its check or at its open, and never opens.
for port in ttyUSB3 ttyUSB4; do
  check "unplug: $port's reopen at the second rate finds no device" "$trace" \
    test "$(grep -cE "^openat\(.*\"/dev/$port\".* = [0-9]+\$" "$trace")" = 1
done
# Standard error: each lost port's reopen found no device, and each went
# away during its probe (told apart from a device missing at its open);
# then the machine's USB device without a serial port, as after every scan.
{
  printf 'smsprobe: /dev/%s: no such device\n' ttyUSB3 ttyUSB4
  printf 'smsprobe: /dev/%s: went away during its probe (Input/output error): unplugged, or it reset itself; its row shows what it answered before\n' \
    ttyUSB3 ttyUSB4
  # The option gadget's two ports of this run's list, neither answering.
  printf 'smsprobe: %s\n' \
    'USB device 2c7c:0125 (smsprobe test ec25, serial 0001, at 4-1): ttyUSB3 interface 0, ttyUSB4 interface 1; none answers AT'
  want_portless
} >"$E2E_DIR/want.unplug.err"
check_same "unplug: standard error, every line" "$E2E_DIR/want.unplug.err" "$R/unplug.err"
for port in ttyUSB3 ttyUSB4 ttyS0; do
  check "unplug: every wait on $port is bounded by $READ_ALLOWANCE_MS ms" \
    "$E2E_DIR/seg.$port" waits_bounded "$E2E_DIR/seg.$port"
done

if ((E2E_FAILS > 0)); then
  echo "--- the guest's log:"
  cat "$E2E_DIR/guest.log"
fi
e2e_done
