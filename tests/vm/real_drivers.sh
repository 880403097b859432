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
# a silent one. The guest (guest_init.sh) runs the tool on its own port list
# as root, as a user in dialout and as one outside it, reads the ports'
# settings around a scan and unplugs a USB modem in its dialogue; this
# script checks what comes back, byte for byte.
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib/image.bash"
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" qemu-system-x86_64 /bin/busybox cpio \
  depmod dpkg-deb apt-get strace ldd timeout
[[ -n "${SMSPROBE_BUILD_DIR:-}" ]] || die "SMSPROBE_BUILD_DIR is not set"

vm_kernel "$SMSPROBE_BUILD_DIR/vm-cache"
echo "kernel: $KERNEL_VERSION"

# --- The host's modems, behind the guest's 8250 UARTs and FTDI adapters -----
HOST_PERSONAS=(standard fast-only silent standard fast-only silent)
HOST_PTYS=()
for persona in "${HOST_PERSONAS[@]}"; do
  sim_start "$persona"
  HOST_PTYS+=("$SIM_PTY")
done

# --- The guest -----------------------------------------------------------------
printf '%s\n' 'root:x:0:0:root:/:/bin/sh' 'modem:x:1000:1000::/tmp:/bin/sh' \
  'guest:x:1001:1001::/tmp:/bin/sh' >"$E2E_DIR/passwd"
printf '%s\n' 'root:x:0:' 'dialout:x:20:modem' 'modem:x:1000:' 'guest:x:1001:' \
  >"$E2E_DIR/group"
VM_PROGRAMS=("$SMSPROBE_BIN" "$MODEM_SIM_BIN" "$(command -v strace)")
VM_FILES=("$E2E_DIR/passwd:/etc/passwd" "$E2E_DIR/group:/etc/group")
vm_initramfs "$E2E_DIR/initrd" "$(dirname "$0")/guest_init.sh" \
  virtio_pci virtio_console xhci_pci ftdi_sio option cdc_acm \
  dummy_hcd configfs libcomposite usb_f_acm usb_f_serial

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
echo "virtual machine: status $rc after $((SECONDS - start)) s"
mkdir "$E2E_DIR/r"
tar -C "$E2E_DIR/r" -xf "$E2E_DIR/results.tar" 2>/dev/null || true
cp -r "$E2E_DIR" /tmp/i10vm-last || true
cat "$E2E_DIR/guest.log"
