#!/bin/sh
# Sweeps an SSPD module's bias current through the points of a file and writes the
# CSV (voltage and counts per point) to a file, as a measurement script would:
#   sh bias-sweep.sh [MODULE [POINTS [OUTPUT]]]
# The output is unshorted and the counter's time constant made short for the sweep,
# then both are put back as they were. cuctl finds the unit as always: CUCTL_HOST and
# CUCTL_PORT, else the address the panel used last.
set -eu
module=${1:-3}
points=${2:-/usr/share/doc/zentrivo/examples/sweep-points.txt}
output=${3:-sweep-$(date -u +%Y%m%dT%H%M%SZ).csv}

# get FIELD prints one plain number in SI units, which set takes back as it is.
shorted=$(cuctl sspd "$module" get short)
timeConst=$(cuctl sspd "$module" get time-const)
cuctl sspd "$module" switch short off
cuctl sspd "$module" set time-const 100ms

# The dwell at each point is twice the time constant (auto), so no reading holds
# counts of the point before. Exit status 6: the wire latched and the sweep stopped
# there, with the current set to zero.
status=0
cuctl sspd "$module" sweep --points "$points" --dwell auto --output "$output" || status=$?

cuctl sspd "$module" set time-const "$timeConst"
[ "$shorted" = 1 ] && cuctl sspd "$module" switch short on
case $status in
    0) echo "bias-sweep: $output written" ;;
    6) echo "bias-sweep: the wire latched; $output holds the points before it" >&2 ;;
    *) echo "bias-sweep: the sweep failed (cuctl exit status $status)" >&2 ;;
esac
exit "$status"
