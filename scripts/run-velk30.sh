#!/usr/bin/env bash
# Sets up a fresh machine, builds velk30 and starts it.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) velk30 opens on it. Without
# one it starts on a virtual display (Xvfb) that only this machine can reach,
# with a small window manager (title bars, windows that move) when one is
# installed, served by a VNC server bound to localhost, and says how to
# connect. What the display's programs and velk30 print goes to
# build/virtual-display.log.
set -euo pipefail
# velk30 works in the directory it is started in (its key listing, batch
# files and marker file live there): the directory this script is run from.
start_dir="$PWD"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
velk30="$PWD/build/bin/velk30"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cd "$start_dir"
  exec "$velk30"
fi

log="$PWD/build/virtual-display.log"
: >"$log"
port=5942
display=""
for n in $(seq 42 99); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "No free display number between 42 and 99." >&2; exit 1; }

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X${display#:}" ] || { echo "The virtual display did not start; see $log." >&2; exit 1; }
for wm in openbox fluxbox icewm; do
  if command -v "$wm" >/dev/null; then
    DISPLAY="$display" "$wm" >>"$log" 2>&1 &
    pids+=($!)
    break
  fi
done
x11vnc -display "$display" -localhost -forever -shared -nopw -quiet -rfbport "$port" \
  >>"$log" 2>&1 &
vnc=$!
pids+=("$vnc")
for _ in $(seq 100); do
  kill -0 "$vnc" 2>/dev/null || break
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
if ! kill -0 "$vnc" 2>/dev/null; then
  echo "The VNC server did not start (is port $port in use?); see $log." >&2
  exit 1
fi

echo "velk30 is on a virtual display: connect a VNC viewer on this machine to localhost:$port" \
  "(from another one, first: ssh -L $port:localhost:$port $(hostname))."
cd "$start_dir"
status=0
DISPLAY="$display" "$velk30" >>"$log" 2>&1 || status=$?
[ "$status" -eq 0 ] || echo "velk30 ended with status $status; see $log." >&2
exit "$status"
