#!/usr/bin/env bash
# Runs the panel against the bundled simulator. Each demo has a simulator of its own,
# on the first loopback address from 127.0.0.1 up (port 9876) where it can listen,
# and a settings store of its own under the build directory, removed at the end: two
# demos run side by side, and a demo never changes a user's stored address. Without a
# display the panel runs under Xvfb and the screen it reached is saved as a screenshot.
set -euo pipefail

build=${1:-build}
bin="$build/bin"
# The first three parts of the demos' addresses (the demo's test moves them).
net=${ZENTRIVO_DEMO_NET:-127.0.0}
own=$(cd "$(mktemp -d "$build/demo.XXXXXX")" && pwd)
export XDG_CONFIG_HOME="$own/config"
mkdir -p "$XDG_CONFIG_HOME"

sim=
panel=
cleanup() {
    [ -z "$panel" ] || kill "$panel" 2>/dev/null || true
    [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$own"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Listening is the test of an address, so two demos starting at once never take the
# same one.
address=
for host in $(seq 1 32); do
    "$bin/cu-sim" --listen "$net.$host" --port 9876 < /dev/null > "$own/cu-sim.log" 2>&1 &
    sim=$!
    while kill -0 "$sim" 2>/dev/null && ! grep -q "listening on" "$own/cu-sim.log"; do
        sleep 0.1
    done
    if grep -q "listening on" "$own/cu-sim.log"; then
        address=$net.$host
        break
    fi
    wait "$sim" 2>/dev/null || true
    sim=
done
if [ -z "$address" ]; then
    echo "demo: the simulator can listen on none of $net.1 to $net.32, port 9876:" >&2
    cat "$own/cu-sim.log" >&2
    exit 1
fi
echo "demo: simulator on $address:9876, settings store $XDG_CONFIG_HOME"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # In the background, so that a signal to the demo ends the panel too.
    "$bin/zentrivo" "$address" &
    panel=$!
    status=0
    wait "$panel" || status=$?
    panel=
    exit "$status"
else
    shot="$(cd "$build" && pwd)/demo-screenshot.png"
    [ "$host" -eq 1 ] || shot="${shot%.png}-$address.png"
    xvfb-run -a -s "-screen 0 400x600x24" bash -c '
        "$1" "$2" & panel=$!
        sleep 6
        import -window root "$3"
        kill "$panel"; wait "$panel" 2>/dev/null || true
    ' demo "$bin/zentrivo" "$address" "$shot"
    echo "No display: the panel ran under Xvfb; screenshot of the screen it reached: $shot"
fi
