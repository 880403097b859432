# Reading the system calls of a traced run (strace -o FILE -e
# trace=openat,poll,read,write,close), shared by the end-to-end scripts and
# the virtual machine's test (sourced, never run on its own).

# opens_of TRACE NAME: the trace of every successful open of /dev/NAME, from
# the open to the close of its descriptor; opens are separated by "--".
# (Descriptor 0 too: fd is compared with "", never taken as a truth value.)
opens_of() {
  awk -v path="\"/dev/$2\"" '
    fd == "" && index($0, "openat(") && index($0, path) && $NF ~ /^[0-9]+$/ {
      fd = $NF; print; next
    }
    fd != "" && (index($0, "(" fd ",") || index($0, "{fd=" fd ",")) { print }
    fd != "" && index($0, "close(" fd ")") { print; print "--"; fd = "" }' "$1"
}

# The port was waited for, and every wait was on it alone and bounded by a
# reply's read's whole allowance (READ_ALLOWANCE_MS, common.bash): no poll
# waits forever or longer.
waits_bounded() {
  grep -q '^poll(' "$1" &&
    awk -v most="$READ_ALLOWANCE_MS" '
      /^poll\(/ {
        if (!match($0, /\], 1, [0-9]+\)/)) bad = 1
        else if (substr($0, RSTART + 5, RLENGTH - 6) + 0 > most) bad = 1
      }
      END { exit bad }' "$1"
}
# The line hung up, and from then on each read was one wait that ended at
# once with the hang-up (no time-out, no second look), and each wait that
# also found the line readable was followed by one read that found the end
# of the line. A pty whose master has just closed can report the hang-up a
# moment before it reports the line readable (the kernel marks the other side
# closed, then hangs the terminal up): then the wait alone ends the read.
ends_at_hang_up() {
  awk '
    function readable() { return $0 ~ /revents=[^}]*POLLIN/ }
    !hup && /^poll\(/ && /POLLHUP/ { hup = 1; polls = 1; ready = readable(); next }
    !hup { next }
    /^poll\(/ { polls++; ready += readable(); if (/Timeout/ || !/POLLHUP/) bad = 1 }
    /^write\(/ { writes++ }
    /^read\(/ { reads++; if (!/ = 0$/) bad = 1 }
    END { exit !(hup && !bad && polls <= writes + 1 && reads == ready) }' "$1"
}
# A write was refused because the line is gone.
write_refused() { grep -qE '^write\(.* = -1 EIO' "$1"; }
