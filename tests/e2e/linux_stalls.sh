# Nothing on the machine makes the tool wait. As root (an ordinary user's
# objects, a FUSE mount): whatever another user puts under the lock names
# that the tool reads, in /var/lock and /run/lock (a FIFO, which a reader
# opening it would wait on for a writer; a directory; a link to the port),
# the scan ends in its usual time with the port's true row. And a process
# holding a file open on a FUSE file system whose getattr blocks: the walk
# over every process's descriptors does not wait for it, the scan ends with
# the true row, and SIGTERM ends the tool at once.
#
# The stall is lifted by the file system itself after a bounded time, and
# by this script's exit whatever happens: every process on the machine that
# looks at that file waits too.
source "$(dirname "$0")/lib/common.bash"
[[ "$(id -u)" -eq 0 ]] || cannot_run "needs root (another user's files, a FUSE mount)"
# Debian's fusepy is a module of the system's python3.
fuse_python=/usr/bin/python3
need "$SMSPROBE_BIN" "$MODEM_SIM_BIN" setsid setpriv timeout "$fuse_python" \
  /usr/lib/python3/dist-packages/fusepy.py /dev/fuse umount
[[ -d /run/lock && -d /var/lock ]] || cannot_run "/run/lock or /var/lock is missing"

# elapsed_ms START_NS: the milliseconds since START_NS (date +%s%N).
elapsed_ms() { echo $((($(date +%s%N) - $1) / 1000000)); }

# Bound of a scan here: many times what it takes (about 1.5 s a port), far
# less than forever.
bound_s=60

# --- Lock names that are no lock files ------------------------------------
e2e_sims standard standard standard standard standard standard
ports=("${SIM_PORTS[@]}")
# What the ordinary user makes, one port each: the kind and
# the lock's path (the port's last name, or its name below /dev with '/'
# as '_'; in /run/lock and through /var/lock, which may be a link to it).
last() { echo "${1##*/}"; }
below() { echo "${1//\//_}"; }
objects=(
  "fifo /run/lock/LCK..$(last "${ports[0]}")"
  "fifo /run/lock/LCK..$(below "${ports[1]}")"
  "fifo /var/lock/LCK..$(last "${ports[2]}")"
  "fifo /var/lock/LCK..$(below "${ports[3]}")"
  "dir /run/lock/LCK..$(last "${ports[4]}")"
  "link /var/lock/LCK..$(below "${ports[5]}") /dev/${ports[5]}"
)
as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
for object in "${objects[@]}"; do
  read -r kind path target <<<"$object"
  [[ ! -e "$path" && ! -L "$path" ]] || die "$path exists already"
  e2e_at_exit "rm -rf '$path'"
  case "$kind" in
    fifo) "${as_user[@]}" mkfifo -m 666 "$path" ;;
    dir) "${as_user[@]}" mkdir "$path" ;;
    link) "${as_user[@]}" ln -s "$target" "$path" ;;
  esac
  [[ "$(stat -c %U "$path")" == nobody ]] || die "$path was not made by nobody"
done
[[ -p "/run/lock/LCK..$(last "${ports[0]}")" ]] || die "no FIFO was made"

list="$(IFS=,; echo "${ports[*]}")"
{
  table_head
  for port in "${ports[@]}"; do
    printf '%s\n' "$RULE_DASH"
    persona_row standard "$DEVICE_PREFIX$port"
  done
  table_foot
} >"$E2E_DIR/want.out"
start="$(date +%s%N)"
scan_alone "$SMSPROBE_BIN" "$list" "$E2E_DIR/out" "$E2E_DIR/err" \
  timeout -s KILL "$bound_s"
took="$(elapsed_ms "$start")"
echo "note: the scan of ${#ports[@]} ports took $took ms"
check "lock names: the scan ends (status $SCAN_RC, $took ms)" "$E2E_DIR/err" \
  test "$SCAN_RC" = "$STATUS_DONE"
check_same "lock names: every port's true row" "$E2E_DIR/want.out" "$E2E_DIR/out"
check "lock names: nothing on standard error" "$E2E_DIR/err" test ! -s "$E2E_DIR/err"
# The objects are as they were: nothing was written into the FIFOs' ends.
check "lock names: the user's objects are left alone" "" \
  test -p "/run/lock/LCK..$(last "${ports[0]}")" -a -d "/run/lock/LCK..$(last "${ports[4]}")"

# --- A file system whose getattr blocks -----------------------------------
cat >"$E2E_DIR/stallfs.py" <<'PY'
# One file, "file". While the file STALL exists, a getattr of it waits
# until STALL is gone, or LIMIT seconds at most; the whole file system ends
# (its connection aborted, no request left waiting) after LIFE seconds.
import errno, os, stat, sys, threading, time
import fusepy

mount, stall, limit, life = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
threading.Timer(life, lambda: os._exit(0)).start()

class StallFs(fusepy.Operations):
    def getattr(self, path, fh=None):
        now = time.time()
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2,
                        st_ctime=now, st_mtime=now, st_atime=now)
        if path != "/file":
            raise fusepy.FuseOSError(errno.ENOENT)
        end = now + limit
        while os.path.exists(stall) and time.time() < end:
            time.sleep(0.05)
        return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=5,
                    st_ctime=now, st_mtime=now, st_atime=now)
    def readdir(self, path, fh):
        return [".", "..", "file"]
    def read(self, path, size, offset, fh):
        return b"held\n"[offset:offset + size]

# Attributes cached for a short while only, so that a plain stat soon asks
# the file system again.
fusepy.FUSE(StallFs(), mount, foreground=True, nothreads=False,
            attr_timeout=0.2, entry_timeout=0.2)
PY
mnt="$E2E_DIR/mnt" stall="$E2E_DIR/stall"
mkdir "$mnt"
stall_limit_s=40 life_s=90
"$fuse_python" "$E2E_DIR/stallfs.py" "$mnt" "$stall" "$stall_limit_s" "$life_s" \
  </dev/null >"$E2E_DIR/fs.log" 2>&1 &
fs_pid="$!"
# At exit, last to first: the stall lifted, the holder gone, the mount gone,
# the file system ended (which aborts whatever still waits on it).
e2e_at_exit "kill -KILL $fs_pid"
e2e_at_exit "umount -l '$mnt'"
for ((i = 0; i < 100; i++)); do
  [[ -e "$mnt/file" ]] && break
  sleep 0.1
done
[[ -e "$mnt/file" ]] || die "the FUSE file system did not come up: $(cat "$E2E_DIR/fs.log")"
sleep 1000 <"$mnt/file" &
holder="$!"
e2e_at_exit "kill -KILL $holder"
e2e_at_exit "rm -f '$stall'"
touch "$stall"
sleep 0.5  # past the cached attributes' time
# The fixture stalls: a plain stat of the holder's descriptor waits.
rc=0
timeout -s KILL 2 stat -L "/proc/$holder/fd/0" >/dev/null 2>&1 || rc=$?
gate "stalled file system: a plain stat of the holder's descriptor waits (status $rc)" \
  "" test "$rc" = 137 || { e2e_done; exit 1; }

e2e_sims standard; port="$SIM_PTY"
{
  table_head
  printf '%s\n' "$RULE_DASH"
  persona_row standard "$DEVICE_PREFIX$port"
  table_foot
} >"$E2E_DIR/want.fuse.out"
start="$(date +%s%N)"
scan_alone "$SMSPROBE_BIN" "$port" "$E2E_DIR/fuse.out" "$E2E_DIR/fuse.err" \
  timeout -s KILL "$bound_s"
took="$(elapsed_ms "$start")"
echo "note: the scan of one port took $took ms"
check "stalled file system: the scan ends (status $SCAN_RC, $took ms)" \
  "$E2E_DIR/fuse.err" test "$SCAN_RC" = "$STATUS_DONE"
# A bound, not a timing: a scan that waited for the file system would take
# the whole stall (stall_limit_s); a loaded two-core machine with the
# sanitizers may be slow, so the bound is well above the usual 2 s.
check "stalled file system: in its usual time, well before the stall ends" "" \
  test "$took" -lt 25000
check_same "stalled file system: the port's true row" "$E2E_DIR/want.fuse.out" \
  "$E2E_DIR/fuse.out"
check "stalled file system: nothing on standard error" "$E2E_DIR/fuse.err" \
  test ! -s "$E2E_DIR/fuse.err"

# SIGTERM, while the tool scans a modem that never answers (long time-outs).
e2e_sims silent; quiet="$SIM_PTY"
env -i PATH="$PATH" LC_ALL=C SMSPROBE_NO_CONVERT=1 SMSPROBE_PORTS="$quiet,$port" \
  setsid "$SMSPROBE_BIN" </dev/null >"$E2E_DIR/term.out" 2>"$E2E_DIR/term.err" &
tool="$!"
e2e_at_exit "kill -KILL $tool"
sleep 0.5
start="$(date +%s%N)"
kill -TERM "$tool"
rc=0
for ((i = 0; i < 50; i++)); do
  kill -0 "$tool" 2>/dev/null || break
  sleep 0.1
done
took="$(elapsed_ms "$start")"
kill -0 "$tool" 2>/dev/null && rc=running || { wait "$tool" || rc=$?; }
check "stalled file system: SIGTERM ends the tool at once (status $rc, $took ms)" \
  "$E2E_DIR/term.err" test "$rc" = 143
rm -f "$stall"

e2e_done
