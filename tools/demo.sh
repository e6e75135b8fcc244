#!/usr/bin/env bash
# Runs the panel against the bundled simulator on 127.0.0.1:9876. The panel keeps
# its remembered address in a settings store of its own under the build directory,
# so the demo never changes a user's stored address. Without a display the panel
# runs under Xvfb and the screen it reached is saved as a screenshot.
set -euo pipefail

build=${1:-build}
bin="$build/bin"
export XDG_CONFIG_HOME="$PWD/$build/demo-config"
mkdir -p "$XDG_CONFIG_HOME"

"$bin/cu-sim" --listen 127.0.0.1 --port 9876 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT

# Wait until the simulator accepts connections (or has died).
for _ in $(seq 50); do
    kill -0 "$sim" 2>/dev/null || { echo "cu-sim did not start (is 127.0.0.1:9876 in use?)" >&2; exit 1; }
    (exec 3<>/dev/tcp/127.0.0.1/9876) 2>/dev/null && break
    sleep 0.1
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$bin/zentrivo"
else
    shot="$PWD/$build/demo-screenshot.png"
    xvfb-run -a -s "-screen 0 400x600x24" bash -c '
        "$1" & panel=$!
        sleep 6
        import -window root "$2"
        kill "$panel"; wait "$panel" 2>/dev/null || true
    ' demo "$bin/zentrivo" "$shot"
    echo "No display: the panel ran under Xvfb; screenshot of the screen it reached: $shot"
fi
