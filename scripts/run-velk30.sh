#!/usr/bin/env bash
# Sets up a fresh machine, builds velk30 and starts it.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) velk30 opens on it. Without
# one it starts on a virtual display (Xvfb) that only this machine can reach,
# served by a VNC server bound to localhost, and says how to connect.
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

echo "There is no display here: starting velk30 on a virtual display."
display=""
for n in $(seq 42 99); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "No free display number between 42 and 99." >&2; exit 1; }

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
x11vnc -display "$display" -localhost -forever -shared -nopw -quiet -rfbport 5942 &
vnc=$!
trap 'kill "$vnc" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
echo "velk30 runs on $display. Connect a VNC viewer on this machine to localhost:5942"
echo "(from elsewhere: ssh -L 5942:localhost:5942 this-machine, then localhost:5942)."
echo "Quit velk30 (Exit, or Alt+F4) to stop the virtual display."
cd "$start_dir"
DISPLAY="$display" "$velk30"
