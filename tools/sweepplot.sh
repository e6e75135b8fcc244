#!/usr/bin/env bash
# Makes the README's sweep example: runs cu-sim on 127.0.0.1:19876 (out of the way of
# a demo on 9876), prepares its SSPD module with cuctl, sweeps the bias current across
# the simulated critical current and plots the CSV into docs/sweep.png.
set -euo pipefail

build=${1:-build}
bin="$build/bin"
port=19876
cuctl=("$bin/cuctl" --host 127.0.0.1 --port "$port")

"$bin/cu-sim" --listen 127.0.0.1 --port "$port" >/dev/null &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    kill -0 "$sim" 2>/dev/null || { echo "cu-sim did not start (is port $port in use?)" >&2; exit 1; }
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
    sleep 0.1
done

"${cuctl[@]}" sspd 3 switch short off
"${cuctl[@]}" sspd 3 set time-const 100ms
# Without auto-reset the sweep stops where the wire latches (exit status 6).
status=0
# The dwell follows the rule: twice the counter's time constant (--dwell auto gives
# the same), so no reading mixes in the previous point's counts.
"${cuctl[@]}" sspd 3 sweep --from 0uA --to 25uA --step 0.25uA --dwell 200ms \
    --output docs/sweep.csv || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 6 ] || exit "$status"
# Debian's python3-matplotlib belongs to Debian's interpreter, which a python3 found
# earlier on PATH (pyenv, a venv) may not see.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" tools/plotsweep.py docs/sweep.csv docs/sweep.png \
    --title "Simulated SSPD, critical current 20 µA"
echo "docs/sweep.csv and docs/sweep.png written"
