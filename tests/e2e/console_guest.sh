#!/bin/bash
# The console display's test guest, run in the host's root (read-only): takes
# commands, one a line, from the second serial port, runs each (the functions
# below) and answers on that port, ending each answer with "done". velmox
# runs on the first console, /dev/tty1, as its controlling terminal.
# Usage: console_guest.sh path/to/velmox WORK (WORK holds drm_modules, the
# modules of the bochs DRM driver in the order they load)
velmox=$1
work=$2
here="$(dirname "$0")"
port=/dev/ttyS1
stty -F "$port" raw -echo
exec 3<>"$port"
say() { printf '%s\n' "$*" >&3; }

# Loads the DRM driver of QEMU's standard VGA; the console moves to its
# framebuffer.
drm_load() {
  local module
  while read -r module; do busybox insmod "$module" || say "insmod $module failed"; done <"$work/drm_modules"
  for _ in $(seq 100); do
    [[ -e /dev/dri/card0 ]] && break
    sleep 0.1
  done
  # The console's framebuffer takes the screen over (the test waits for the
  # screen's new size).
  ls -l /dev/dri/card0
}

# The first console cleared, and two lines on it that must be there after a run.
text_screen() {
  printf '\033[H\033[2J\033[?25lvelmox console test: %s\nthese lines must come back\n' "$1" >/dev/tty1
}

# start USER [VAR=value...]: velmox on the first console, as USER, in the
# background; /run/status holds its status once it ends.
start() {
  local user=$1
  shift
  rm -f /run/status /run/pid /run/stderr
  setsid -c python3 -I -S "$here/console_run_velmox.py" "$user" "$velmox" "$@" <>/dev/tty1 >&0 2>&0 &
  for _ in $(seq 100); do
    [[ -s /run/pid ]] && return
    sleep 0.1
  done
  say "velmox did not start"
}

signal() { kill -"$1" "$(cat /run/pid)"; }

# Waits up to a minute for the run's end; says its status and standard error.
wait_end() {
  for _ in $(seq 600); do
    [[ -s /run/status ]] && break
    sleep 0.1
  done
  say "status $(cat /run/status 2>/dev/null || echo none)"
  while IFS= read -r line; do say "stderr $line"; done </run/stderr
}

# The address space velmox takes now, in KiB.
address_space() { say "address_space $(awk '/^VmSize:/ {print $2}' "/proc/$(cat /run/pid)/status")"; }

# "waiting yes" once velmox sleeps on three looks a tenth of a second apart
# (busy in none of them: past a pause that spins), "waiting no" while not,
# "waiting ended" when it has ended.
waiting() {
  local pid state sleeping=0
  pid=$(cat /run/pid)
  for _ in 1 2 3; do
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || true
    [[ -n $state && $state != Z ]] || { say "waiting ended"; return; }
    [[ $state == S ]] && sleeping=$((sleeping + 1))
    sleep 0.1
  done
  ((sleeping == 3)) && say "waiting yes" || say "waiting no"
}

# A home for a run (HOME=/run/home) whose Pictures folder takes what Print
# Screen saves, empty.
pictures_home() {
  rm -rf /run/home
  mkdir -p /run/home/Pictures
}

# The pictures saved there, one line each: "picture NAME BASE64".
pictures() {
  local file
  for file in /run/home/Pictures/*; do
    [[ -e $file ]] && say "picture ${file##*/} $(base64 -w0 "$file")"
  done
}

running() { [[ -s /run/pid && ! -s /run/status ]] && say "running yes" || say "running no"; }

# The first console's display, keyboard and switching modes.
console_state() {
  python3 - <<'PY' >&3
import fcntl, os, struct
fd = os.open("/dev/tty1", os.O_RDWR | os.O_NOCTTY)
mode = struct.unpack("i", fcntl.ioctl(fd, 0x4B3B, b"\0" * 4))[0]       # KDGETMODE
keyboard = struct.unpack("i", fcntl.ioctl(fd, 0x4B44, b"\0" * 4))[0]   # KDGKBMODE
switching = struct.unpack("bbhhh", fcntl.ioctl(fd, 0x5601, b"\0" * 8))[0]  # VT_GETMODE
active = struct.unpack("HHH", fcntl.ioctl(fd, 0x5603, b"\0" * 6))[0]   # VT_GETSTATE
print(f"console display={mode} keyboard={keyboard} switching={switching} active={active}")
PY
}

say ready
while IFS= read -r line <&3; do
  eval "$line"
  say done
done
