# Sourced by the Wine scripts (the end-to-end tests, the screenshot tool):
# a /dev of their own inside a mount namespace they are already in, so that
# Wine lists no serial port of the machine (it lists /dev/ttyS*, ttyUSB* and
# ttyACM* next to the ports mapped in its registry).
#
# private_dev STAGE [FAILING]: builds the new /dev in the empty directory
# STAGE and mounts it over /dev: null, zero, full, random, urandom, tty, shm, fd
# (with stdin, stdout, stderr) and a
# devpts instance of its own with its ptmx (a bind of the machine's
# /dev/ptmx would not open: the kernel looks for the pts directory beside the
# node it was opened through). FAILING, a name inside /dev, becomes a device
# node that exists but cannot be opened (a bind of /dev/zero on a nodev
# mount), as a port whose driver refuses it. Works as root and in a user
# namespace; on any failure /dev is left as it was and the status is 1.
private_dev() {
  local stage="$1" failing="${2:-}"
  private_dev_build_ "$stage" "$failing" && mount --rbind "$stage" /dev && {
    umount -R "$stage"
    return 0
  }
  umount -R "$stage" 2>/dev/null || true
  return 1
}

private_dev_build_() {
  local stage="$1" failing="$2" node
  mount -t tmpfs -o mode=755 tmpfs "$stage" || return 1
  for node in null zero full random urandom tty; do
    touch "$stage/$node" && mount --bind "/dev/$node" "$stage/$node" || return 1
  done
  mkdir "$stage/pts" "$stage/shm" || return 1
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$stage/pts" ||
    return 1
  ln -s pts/ptmx "$stage/ptmx" || return 1
  # Bash's process substitution opens /dev/fd/N.
  ln -s /proc/self/fd "$stage/fd" &&
    ln -s fd/0 "$stage/stdin" && ln -s fd/1 "$stage/stdout" &&
    ln -s fd/2 "$stage/stderr" || return 1
  mount -t tmpfs -o mode=1777 tmpfs "$stage/shm" || return 1
  if [[ -n "$failing" ]]; then
    touch "$stage/$failing" && mount --bind /dev/zero "$stage/$failing" &&
      mount -o remount,bind,nodev "$stage/$failing" || return 1
  fi
}

# private_dev_namespace: the unshare command line that gives this user a
# mount namespace of its own: as root a plain one, otherwise inside a user
# namespace that maps the user to itself (so files keep their owner) and
# keeps the capabilities that the mounts need.
private_dev_namespace() {
  if [[ "$(id -u)" -eq 0 ]]; then
    echo unshare -m --propagation private
  else
    echo unshare --user --map-current-user --keep-caps -m --propagation private
  fi
}
