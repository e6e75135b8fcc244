#!/bin/sh
# Logs a temperature/pressure module into a CSV file, one reading per interval, until
# Ctrl-C (or COUNT readings); the sensors are switched on meanwhile, as the panel does:
#   sh log-cryostat.sh [MODULE [FILE [COUNT]]]
#   INTERVAL=1min sh log-cryostat.sh 12 cooldown.csv
# cuctl finds the unit as always: CUCTL_HOST and CUCTL_PORT, else the address the
# panel used last.
set -eu
module=${1:-12}
file=${2:-cryostat-$(date -u +%Y%m%d).csv}
interval=${INTERVAL:-10s}

if [ $# -ge 3 ]; then
    exec cuctl temp "$module" watch --interval "$interval" --count "$3" --csv "$file"
fi
exec cuctl temp "$module" watch --interval "$interval" --csv "$file"
