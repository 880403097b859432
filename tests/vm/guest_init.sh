#!/bin/busybox sh
# The virtual machine's /init. It loads the drivers, makes the USB gadgets
# and serves their modems, lets the devices' group be dialout and makes the
# links of /dev/serial as udev would, then runs the tool as root, as a user in dialout and as one outside it,
# records the ports' settings around a scan, unplugs a USB modem in the
# middle of its dialogue, and sends everything back to the host as a tar
# archive on the virtio port "results". Its own output goes to the virtio
# port "log". The host checks what came back (real_drivers.sh).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
R=/results

fail() {
  echo "guest: $*"
  echo "$*" >>"$R/failures"
}

# wait_for PATH [TENTHS]: until PATH exists (10 s unless told).
wait_for() {
  i=0
  while [ ! -e "$1" ]; do
    i=$((i + 1))
    [ "$i" -gt "${2:-100}" ] && return 1
    sleep 0.1
  done
}

for m in $(cat /modules/order); do
  case "$m" in
    *-dummy_hcd.ko) insmod "/modules/$m" num=5 ;;
    *) insmod "/modules/$m" ;;
  esac || fail "insmod $m"
done

# The virtio ports by their names (no udev here to make /dev/virtio-ports).
port_named() {
  for d in /sys/class/virtio-ports/*; do
    [ "$(cat "$d/name" 2>/dev/null)" = "$1" ] && echo "/dev/${d##*/}" && return 0
  done
  return 1
}
i=0
until LOG="$(port_named log)" && RESULTS="$(port_named results)" &&
  [ -e "$LOG" ] && [ -e "$RESULTS" ]; do
  i=$((i + 1))
  [ "$i" -gt 100 ] && poweroff -f
  sleep 0.1
done
exec >"$LOG" 2>&1
echo "guest: up, kernel $(uname -r)"

send_results() {
  dmesg >"$R/dmesg"
  tar -C "$R" -cf - . >"$RESULTS"
  sync
  poweroff -f
}

# The FTDI adapters are on QEMU's xHCI controller from the start.
for n in 0 1 2; do
  wait_for "/dev/ttyUSB$n" || fail "no /dev/ttyUSB$n (ftdi_sio)"
done

# --- The USB gadgets: dummy_hcd's two controllers, one gadget each ---------
mount -t configfs configfs /sys/kernel/config
G=/sys/kernel/config/usb_gadget
set -- $(ls /sys/class/udc)
UDC_ACM="$1"
UDC_OPTION="$2"
UDC_STORAGE="$3"
UDC_NETWORK="$4"
UDC_UNKNOWN="$5"
# gadget NAME VENDOR PRODUCT UDC FUNCTION: a gadget of three FUNCTION
# functions (acm, gser), bound to UDC.
gadget() {
  mkdir "$G/$1"
  echo "$2" >"$G/$1/idVendor"
  echo "$3" >"$G/$1/idProduct"
  mkdir "$G/$1/strings/0x409"
  echo "smsprobe test" >"$G/$1/strings/0x409/manufacturer"
  echo "$1" >"$G/$1/strings/0x409/product"
  echo "0001" >"$G/$1/strings/0x409/serialnumber"
  mkdir "$G/$1/configs/c.1"
  for n in 0 1 2; do
    mkdir "$G/$1/functions/$5.$n"
    ln -s "$G/$1/functions/$5.$n" "$G/$1/configs/c.1/"
  done
  echo "$4" >"$G/$1/UDC"
}
# A CDC-ACM modem (cdc_acm: ttyACM0..2), and one with the USB ids of a
# Quectel EC25, whose vendor-specific serial interfaces option binds
# (ttyUSB3..5).
gadget acm 0x1d6b 0x0104 "$UDC_ACM" acm || fail "the ACM gadget"
gadget ec25 0x2c7c 0x0125 "$UDC_OPTION" gser || fail "the option gadget"
for n in 0 1 2; do
  wait_for "/dev/ttyACM$n" || fail "no /dev/ttyACM$n (cdc_acm)"
done
for n in 3 4 5; do
  wait_for "/dev/ttyUSB$n" || fail "no /dev/ttyUSB$n (option)"
done

# Three modems with no serial port, each on a controller of its own: a
# Huawei stick in its storage mode (a CD-ROM, taken by usb-storage), a
# HiLink stick in its network mode (ECM, taken by cdc_ether) and a Quectel
# module under ids that no serial driver knows (one gser function, its
# vendor-specific interface left without a driver).
# portless NAME VENDOR PRODUCT UDC FUNCTION: a gadget of one function.
portless() {
  mkdir "$G/$1"
  echo "$2" >"$G/$1/idVendor"
  echo "$3" >"$G/$1/idProduct"
  mkdir "$G/$1/strings/0x409"
  echo "smsprobe test" >"$G/$1/strings/0x409/manufacturer"
  echo "$1" >"$G/$1/strings/0x409/product"
  mkdir "$G/$1/configs/c.1"
  mkdir "$G/$1/functions/$5"
  if [ "${5%%.*}" = mass_storage ]; then
    # A CD-ROM image of 64 sectors, as the stick's disc of drivers.
    dd if=/dev/zero of=/tmp/cdrom.iso bs=2048 count=64 2>/dev/null
    echo 1 >"$G/$1/functions/$5/lun.0/cdrom"
    echo 1 >"$G/$1/functions/$5/lun.0/ro"
    echo /tmp/cdrom.iso >"$G/$1/functions/$5/lun.0/file"
  fi
  ln -s "$G/$1/functions/$5" "$G/$1/configs/c.1/"
  echo "$4" >"$G/$1/UDC"
}
portless storage 0x12d1 0x1f01 "$UDC_STORAGE" mass_storage.0 ||
  fail "the storage-mode gadget"
portless network 0x12d1 0x14db "$UDC_NETWORK" ecm.0 ||
  fail "the network-mode gadget"
portless unknown 0x2c7c 0x0999 "$UDC_UNKNOWN" gser.0 ||
  fail "the gadget of unknown ids"
# Each bound on the host's side (the unknown one to nothing) before the
# tool runs.
usb_of() {
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null):$(cat "$d/idProduct" 2>/dev/null)" = "$1" ] &&
      echo "$d" && return 0
  done
  return 1
}
wait_usb() {
  i=0
  until d="$(usb_of "$1")" && [ -e "$d:1.0/$2" ]; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && return 1
    sleep 0.1
  done
}
wait_usb 12d1:1f01 driver || fail "usb-storage did not take 12d1:1f01"
wait_usb 12d1:14db net || fail "cdc_ether made no network interface for 12d1:14db"
wait_usb 2c7c:0999 bInterfaceClass || fail "no interface of 2c7c:0999"
for id in 12d1:1f01 12d1:14db 2c7c:0999; do
  d="$(usb_of "$id")"
  for i in "$d":*; do
    echo "$id ${d##*/} ${i##*/} class=$(cat "$i/bInterfaceClass") driver=$(basename "$(readlink "$i/driver")" 2>/dev/null) net=$(ls "$i/net" 2>/dev/null)"
  done
done >"$R/portless"

# serve GADGET N OPTION... PERSONA: modem_sim on the gadget side of
# function N; waits until it serves. Leaves its pid in SIM_PID.
serve() {
  tty="/dev/ttyGS$(cat "$G/$1/functions/"*".$2/port_num")"
  shift 2
  out="/tmp/sim.${tty##*/}"
  modem_sim --line "$tty" "$@" >"$out" 2>&1 &
  SIM_PID=$!
  i=0
  until [ "$(head -n 1 "$out" 2>/dev/null)" = "$tty" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$SIM_PID" 2>/dev/null; then
      fail "modem_sim on $tty: $(cat "$out")"
      return 1
    fi
    sleep 0.1
  done
}
serve acm 0 standard
serve acm 2 silent
serve ec25 0 standard
FIRST_OPTION_PID="$SIM_PID"
serve ec25 2 silent
# The rate the host sets never reaches a gadget: the modem that answers
# only at 115200 is one that does not hear the first AT of a scan. It is
# started afresh before each scan (fresh_deaf_modems).
DEAF_PIDS=""
fresh_deaf_modems() {
  if [ -n "$DEAF_PIDS" ]; then
    kill $DEAF_PIDS
    wait $DEAF_PIDS
  fi
  serve acm 1 --ignore-first 1 standard
  DEAF_PIDS="$SIM_PID"
  serve ec25 1 --ignore-first 1 standard
  DEAF_PIDS="$DEAF_PIDS $SIM_PID"
}

# --- As udev would: serial devices belong to dialout ------------------------
for n in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  chgrp dialout "$n" && chmod 660 "$n"
done

# --- As udev would: the lasting names in /dev/serial ---------------------------
# The links of udev's 60-serial.rules for the USB serial ports (ttyUSB*,
# ttyACM*; a UART gets none): by-path/ID_PATH and by-id/usb-ID_SERIAL-ifNN,
# each with -portN for a ttyUSB (its usb-serial port number), relative
# links to ../../NAME. ID_PATH as path_id makes it: the host controller's
# PCI address or platform device, then usb-0: and the interface's name past
# its bus ("1-1:1.0" gives usb-0:1:1.0); ID_SERIAL as usb_id makes it:
# manufacturer, product and serial number, blanks as "_"; NN the
# interface's number. Each USB port's device, by its name below
# /sys/bus/usb/devices ("1-1"), goes to usb.locations for the JSON check.
udev_links() {
  mkdir -p /dev/serial/by-id /dev/serial/by-path
  for t in /sys/class/tty/ttyUSB* /sys/class/tty/ttyACM*; do
    [ -e "$t/device" ] || continue
    name="${t##*/}"
    dev="$(readlink -f "$t/device")"
    case "$name" in
      ttyUSB*) intf="${dev%/*}" port="-port$(cat "$dev/port_number")" ;;
      *) intf="$dev" port="" ;;
    esac
    usb="${intf%/*}"
    iname="${intf##*/}"
    echo "$name ${usb##*/}" >>"$R/usb.locations"
    # The root hub usbN is below the host controller.
    hcd="$usb"
    i=0
    while [ "${hcd##*/}" != "usb${iname%%-*}" ] && [ "$i" -lt 8 ]; do
      hcd="${hcd%/*}"
      i=$((i + 1))
    done
    hcd="${hcd%/*}"
    case "$hcd" in
      /sys/devices/platform/*) bus=platform ;;
      *) bus=pci ;;
    esac
    ln -s "../../$name" "/dev/serial/by-path/$bus-${hcd##*/}-usb-0:${iname#*-}$port"
    id="$(cat "$usb/manufacturer")_$(cat "$usb/product")"
    [ -e "$usb/serial" ] && id="${id}_$(cat "$usb/serial")"
    id="$(echo "$id" | tr ' ' '_')"
    ln -sf "../../$name" \
      "/dev/serial/by-id/usb-$id-if$(cat "$intf/bInterfaceNumber")$port"
  done
}
udev_links || fail "the links in /dev/serial"
ls -l /dev/serial/by-id /dev/serial/by-path >"$R/serial.links" 2>&1

# --- The guest's serial ports: name, driver, and for the serial core's ports
# the UART type (0: none there) ------------------------------------------------
for t in /sys/class/tty/*; do
  [ -e "$t/device" ] || continue
  driver="$(readlink "$t/device/driver")"
  if [ -e "$t/type" ]; then
    echo "${t##*/} ${driver##*/} uart=$(cat "$t/type")"
  else
    echo "${t##*/} ${driver##*/}"
  fi
done >"$R/ttys"

# --- The tool ------------------------------------------------------------------
# Without a terminal (one table, then the end), GBK as it is printed: the
# conversion is off whatever the locale says.
tool_env="PATH=/bin SMSPROBE_NO_CONVERT=1 LANG=zh_CN.GBK"
# run_as USER TAG [COMMAND]: one table as USER into $R/TAG.out, its status
# in TAG.rc; the command (a program and its options, in words) is smsprobe
# unless told.
run_as() {
  fresh_deaf_modems
  if [ "$1" = root ]; then
    setsid env -i $tool_env ${3:-smsprobe} </dev/null >"$R/$2.out" 2>"$R/$2.err"
  else
    setsid su -s /bin/sh "$1" -c "exec env -i $tool_env ${3:-smsprobe}" \
      </dev/null >"$R/$2.out" 2>"$R/$2.err"
  fi
  echo $? >"$R/$2.rc"
}

# The ports' settings around a scan: set to a mode of their own first (what
# a driver keeps of it is the driver's), then read before and after.
PORTS="$(awk '$3 != "uart=0" { print $1 }' "$R/ttys")"
settings() {
  for p in $PORTS; do
    echo "$p $(stty -F "/dev/$p" -g 2>&1)"
  done
}
for p in $PORTS; do
  stty -F "/dev/$p" 19200 cs7 parenb icanon echo 2>/dev/null
done
settings >"$R/stty.before"
run_as root root
settings >"$R/stty.after"
# Every port at once: the EC25's option ports and every other port probed
# side by side, the same table and the same lines on standard error.
run_as root root.parallel "smsprobe -p"
# The same ports as one JSON document (--json), as root.
fresh_deaf_modems
setsid env -i $tool_env smsprobe --json </dev/null >"$R/json.out" 2>"$R/json.err"
echo $? >"$R/json.rc"
run_as modem dialout
# A port as devtmpfs makes it where no rule gives it a group: root's alone.
chgrp root /dev/ttyUSB2 && chmod 600 /dev/ttyUSB2
run_as guest outsider
# The release's static binary, where the host put it in: the same tables.
if [ -e /bin/smsprobe-static ]; then
  run_as root static.root smsprobe-static
  run_as guest static.outsider smsprobe-static
fi

# --- --details through the option driver --------------------------------------
# The EC25 gadget's first port answers as Quectel's EC25 does (the modem
# persona ec25: no AT+CCID, the card by AT+QCCID): one scan with --details,
# and one with --json --details, of that port alone.
kill "$FIRST_OPTION_PID"
wait "$FIRST_OPTION_PID"
serve ec25 0 ec25
FIRST_OPTION_PID="$SIM_PID"
setsid env -i $tool_env SMSPROBE_PORTS=ttyUSB3 smsprobe --details \
  </dev/null >"$R/details.out" 2>"$R/details.err"
echo $? >"$R/details.rc"
setsid env -i $tool_env SMSPROBE_PORTS=ttyUSB3 smsprobe --json --details \
  </dev/null >"$R/details.json" 2>"$R/details.json.err"
echo $? >"$R/details.json.rc"

# --- Unplugged in the middle of the dialogue ---------------------------------
# The option gadget's first modem hears the AT and vanishes: the gadget is
# unbound from its controller, taking all three of its ports at once. The
# tool probes its first port, an ISA port, and its second port (opened, then
# gone before its turn), with its system calls traced. The ISA port's turn
# in between lets the kernel finish the disconnect: a write that comes while
# it is still under way fails with ENODEV rather than EIO.
kill "$FIRST_OPTION_PID"
wait "$FIRST_OPTION_PID"
tty="/dev/ttyGS$(cat "$G/ec25/functions/gser.0/port_num")"
(
  modem_sim --line "$tty" --hang-up-after 1 silent >/tmp/sim.gone 2>&1
  echo "" >"$G/ec25/UDC"
  echo "unbound $(cat /proc/uptime)" >"$R/unplug.done"
) &
UNPLUG_PID=$!
i=0
until [ "$(head -n 1 /tmp/sim.gone 2>/dev/null)" = "$tty" ]; do
  i=$((i + 1))
  [ "$i" -gt 100 ] && fail "modem_sim --hang-up-after 1 on $tty" && break
  sleep 0.1
done
setsid env -i $tool_env SMSPROBE_PORTS=ttyUSB3,ttyS0,ttyUSB4 \
  strace -qq -o "$R/unplug.trace" -e trace=openat,poll,read,write,close \
  smsprobe </dev/null >"$R/unplug.out" 2>"$R/unplug.err"
echo $? >"$R/unplug.rc"
wait "$UNPLUG_PID"
ls /dev >"$R/dev.after-unplug"

send_results
