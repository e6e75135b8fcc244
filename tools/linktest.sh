#!/usr/bin/env bash
# The panel and cuctl against the simulator over a delayed and lossy network link.
#
#   tools/linktest.sh [--bin DIR] [--sim-bin DIR] [--short] [--link N]... [--markdown FILE]
#   tools/linktest.sh --check
#
# --bin DIR      the panel's probe (zentrivo-linkprobe) and cuctl to measure (build/bin)
# --sim-bin DIR  the cu-sim to run them against (default: build/bin beside this script's
#                tree, whose --verbose log names every connection it accepts)
# --short        two links only (one delayed, one lossy) and shorter watches
# --link N       only the N-th link of the list (from 1; repeatable)
# --markdown F   the summary table also into F, as Markdown
# --check        only whether this machine can run it: exit 0, or 77 with the reason
#
# Per link, two network namespaces of their own: the simulator in one, the panel and
# cuctl in the other, joined by a vde_switch hub on a tap in the first and a wirefilter
# on a tap in the second (the wirefilter delays both directions); the loss is an
# nftables rule in the second, on both directions of the unit's port. The addresses
# 10.77.0.1 (unit) and 10.77.0.2 exist only inside those namespaces, and everything is
# taken down after each link, also on an error or Ctrl-C.
#
# Needs root (namespaces, taps, nftables). Before the first link it tries each thing a
# link needs; where one fails it says which and why, and exits 77 (skipped). A later
# failure names its step and keeps the logs.
set -eEuo pipefail
cd "$(dirname "$0")/.."

bin=build/bin
sim_bin=build/bin
short=0
markdown=
check_only=0
chosen=()
while [ $# -gt 0 ]; do
    case "$1" in
        --bin) bin=$2; shift 2 ;;
        --sim-bin) sim_bin=$2; shift 2 ;;
        --short) short=1; shift ;;
        --markdown) markdown=$2; shift 2 ;;
        --link) chosen+=("$2"); shift 2 ;;
        --check) check_only=1; shift ;;
        *) sed -n '3,12s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
skip() {
    echo "linktest: skipped: $*" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root, so no network namespaces, taps or nftables rules"
if [ "$check_only" -eq 0 ]; then
    for program in "$bin/zentrivo-linkprobe" "$bin/cuctl" "$sim_bin/cu-sim"; do
        [ -x "$program" ] || { echo "linktest: $program is missing (build first)" >&2; exit 2; }
    done
    bin=$(realpath "$bin")
    sim_bin=$(realpath "$sim_bin")
fi
for tool in ip vde_switch wirefilter nft; do
    command -v "$tool" >/dev/null || { echo "linktest: $tool is missing" >&2; exit 2; }
done

unit=10.77.0.1
client=10.77.0.2
sim_ns=linktest-unit-$$
client_ns=linktest-client-$$
check_ns=linktest-check-$$

# The links: name, wirefilter delay each way (uniform jitter), loss per mille each way.
if [ "$short" -eq 1 ]; then
    links=("50±20 ms|50+20U|0" "50 ms, 5 % loss|50|50")
    observe=10 clicks=2 silences=1 set_values="2.0 2.5 2.2"
else
    links=("0 ms||0" "20±5 ms|20+5U|0" "50±20 ms|50+20U|0" "150±50 ms|150+50U|0"
           "50 ms, 1 % loss|50|10" "50 ms, 5 % loss|50|50" "50 ms, 20 % loss|50|200")
    observe=30 clicks=4 silences=2 set_values="2.0 2.5 2.2 2.7 3.0 1.5 1.8 2.1 2.4 2.0"
fi
if [ ${#chosen[@]} -gt 0 ]; then
    all=("${links[@]}")
    links=()
    for n in "${chosen[@]}"; do
        [[ $n =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] && [ "$n" -le ${#all[@]} ] ||
            { echo "linktest: no link $n (1 to ${#all[@]})" >&2; exit 2; }
        links+=("${all[n - 1]}")
    done
fi

work=$(mktemp -d /tmp/linktest.XXXXXX)
sim_pid=
console_open=0
# What the test is doing, and the log that step writes, for a failure's message.
step="setting up"
step_log=

# wait_for SECONDS COMMAND...: until COMMAND succeeds, false after SECONDS.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# stop_pid_file [-g] FILE: ends the process (with -g its process group) whose id FILE
# holds, and waits until it has gone: the next link's switch must not meet it.
stop_pid_file() {
    local group=
    [ "$1" = -g ] && { group=-; shift; }
    [ -s "$1" ] || return 0
    local pid
    pid=$(cat "$1")
    kill -- "$group$pid" 2>/dev/null || true
    wait_for 10 sh -c "! kill -0 $pid 2>/dev/null" ||
        echo "linktest: process $pid ($1) did not end within 10 s" >&2
    rm -f "$1"
}

# Ends what link_up (or the check) started, by its process ids, and the namespaces.
teardown() {
    if [ "$console_open" -eq 1 ]; then
        exec 3>&-
        console_open=0
    fi
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
    stop_pid_file -g "$work/wirefilter.pid"
    stop_pid_file "$work/switch.pid"
    rm -rf "$work/switch"
    ip netns del "$sim_ns" 2>/dev/null || true
    ip netns del "$client_ns" 2>/dev/null || true
    ip netns del "$check_ns" 2>/dev/null || true
}
failed() {
    echo "linktest: failed while $step (line $1: $(sed -n "$1s/^ *//p" "$0"))" >&2
    if [ -n "$step_log" ] && [ -s "$step_log" ]; then
        echo "linktest: the last lines of $step_log:" >&2
        tail -n 20 "$step_log" | sed 's/^/    /' >&2
    fi
}
finish() {
    local status=$?
    trap - ERR
    teardown
    case "$status" in
        0 | 77 | 130 | 143) rm -rf "$work" ;;
        *) echo "linktest: exit $status; the logs are kept in $work" >&2 ;;
    esac
}
trap 'failed $LINENO' ERR
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

in_unit() { ip netns exec "$sim_ns" "$@"; }
in_client() { ip netns exec "$client_ns" "$@"; }
in_check() { ip netns exec "$check_ns" "$@"; }

# cannot WHAT OUTPUT: skips, saying what could not be done and what the system said.
cannot() {
    local why=${2:-no message}
    why=$(tr '\n' ' ' <<<"$why" | sed 's/ *$//')
    case "$why" in
        *make-rslave*) why="$why (the root here is not a mount point: a chroot?)" ;;
    esac
    teardown
    skip "cannot $1: $why"
}

# Each thing a link needs, tried once in a namespace of the check's own: the namespace,
# a command run inside it, a switch on a tap there and an nftables table. ip netns add
# alone proves little: in a chroot it works, and entering the namespace fails.
check_can_run() {
    local out
    trap - ERR
    out=$(ip netns add "$check_ns" 2>&1) || cannot "create a network namespace (ip netns add)" "$out"
    out=$(in_check true 2>&1) || cannot "enter a network namespace (ip netns exec)" "$out"
    out=$(in_check vde_switch --daemon --hub --tap lt0 --sock "$work/switch" \
        --pidfile "$work/switch.pid" </dev/null 2>&1) ||
        cannot "start vde_switch on a tap in a network namespace" "$out"
    wait_for 10 test -S "$work/switch/ctl" ||
        cannot "start vde_switch on a tap in a network namespace" "its control socket did not appear"
    out=$(in_check ip link show lt0 2>&1) || cannot "make a tap device in a network namespace" "$out"
    out=$(in_check nft -f - 2>&1 <<'EOF'
table inet linktestcheck {
    chain inbound { type filter hook input priority 0; }
}
EOF
    ) || cannot "load an nftables table in a network namespace" "$out"
    teardown
    trap 'failed $LINENO' ERR
}
check_can_run
[ "$check_only" -eq 0 ] || exit 0

# link_up DELAY LOSS: the namespaces, the link between them and the simulator on it.
link_up() {
    local delay=$1 loss=$2
    step="making the namespaces" step_log=
    ip netns add "$sim_ns"
    ip netns add "$client_ns"
    step="starting the switch" step_log=$work/switch.log
    in_unit vde_switch --daemon --hub --tap lt0 --sock "$work/switch" \
        --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
    wait_for 10 test -S "$work/switch/ctl"
    step="starting the wirefilter" step_log=$work/wirefilter.log
    local filter=(wirefilter -v "$work/switch:tap://lt1")
    [ -n "$delay" ] && filter+=(-d "$delay")
    # wirefilter reads commands on its standard input: an endless empty one keeps it up.
    in_client setsid -f sh -c "echo \$\$ >'$work/wirefilter.pid'; sleep infinity | ${filter[*]}" \
        </dev/null >"$work/wirefilter.log" 2>&1
    wait_for 10 in_client ip link show lt1 >/dev/null 2>&1
    step="addressing the link" step_log=
    in_unit ip link set lo up
    in_unit ip link set lt0 up
    in_unit ip addr add "$unit/24" dev lt0
    in_client ip link set lo up
    in_client ip link set lt1 up
    in_client ip addr add "$client/24" dev lt1
    # Both ends know each other: no ARP in the figures.
    in_unit ip neigh replace "$client" lladdr "$(in_client cat /sys/class/net/lt1/address)" dev lt0
    in_client ip neigh replace "$unit" lladdr "$(in_unit cat /sys/class/net/lt0/address)" dev lt1
    if [ "$loss" -gt 0 ]; then
        step="loading the loss rule" step_log=
        in_client nft -f - <<EOF
table inet linktest {
    chain inbound {
        type filter hook input priority 0;
        tcp sport 9876 numgen random mod 1000 < $loss drop
    }
    chain outbound {
        type filter hook output priority 0;
        tcp dport 9876 numgen random mod 1000 < $loss drop
    }
}
EOF
    fi

    step="starting the simulator" step_log=$work/sim.log
    rm -f "$work/console" "$work/sim.log"
    mkfifo "$work/console"
    # Held open for writing, so the simulator never reads an end of its console.
    exec 3<>"$work/console"
    console_open=1
    # ip netns exec becomes cu-sim, so $! is the simulator's own process id.
    ip netns exec "$sim_ns" "$sim_bin/cu-sim" --listen "$unit" --seed 19 --verbose \
        <"$work/console" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    wait_for 10 grep -qs "listening on" "$work/sim.log"
}

connections() { grep -cs ' accepted$' "$work/sim.log" || true; }

# The module's setpoint in µA, from the simulator's console.
setpoint() {
    local before
    before=$(wc -l <"$work/sim.log")
    echo state >&3
    wait_for 10 sh -c "tail -n +$((before + 1)) '$work/sim.log' | grep -q ' at 3: I='" || return 1
    tail -n +$((before + 1)) "$work/sim.log" | grep -m1 ' at 3: I=' | sed 's/.*(set \([-0-9.]*\) uA).*/\1/'
}

cuctl_client() {
    in_client env XDG_CONFIG_HOME="$work/config" "$bin/cuctl" --host "$unit" "$@"
}

# Figures of the cuctl battery, filled by battery().
codes=() wrong=0 commands=0 battery_connections=0 sweep_seconds=

# run_cuctl OUTPUT ARGS...: one cuctl command, its output into OUTPUT; its exit code counted.
run_cuctl() {
    local output=$1
    shift
    local code=0
    cuctl_client "$@" >"$output" 2>"$work/cuctl.err" || code=$?
    codes+=("$code")
    commands=$((commands + 1))
    [ "$code" -eq 0 ] || echo "    cuctl $* -> exit $code: $(tail -n 1 "$work/cuctl.err" | cut -c1-200)" >&2
    return 0
}

battery() {
    codes=() wrong=0 commands=0 sweep_seconds=
    local start_connections
    start_connections=$(connections)
    local i
    for i in 1 2; do
        run_cuctl "$work/list.out" list
        [ "${codes[-1]}" -eq 0 ] && ! cmp -s "$work/list.out" "$work/list.ref" && wrong=$((wrong + 1))
    done
    for address in 3 12; do
        run_cuctl "$work/info.out" info "$address"
        [ "${codes[-1]}" -eq 0 ] && ! cmp -s "$work/info.out" "$work/info$address.ref" &&
            wrong=$((wrong + 1))
    done
    local value held
    for value in $set_values; do
        run_cuctl /dev/null sspd 3 set current "${value}uA"
        if [ "${codes[-1]}" -eq 0 ]; then
            # A write that overtakes later would show here, a second on.
            sleep 1
            held=$(setpoint)
            if ! awk -v a="$held" -v b="$value" 'BEGIN { exit !((a - b) ^ 2 < 1e-6) }'; then
                echo "    set current ${value}uA reported, the module holds ${held} uA" >&2
                wrong=$((wrong + 1))
            fi
        fi
    done
    local began=$SECONDS
    run_cuctl "$work/sweep.csv" sspd 3 sweep --from 1uA --to 3uA --step 0.5uA --dwell 0.2s
    sweep_seconds=$((SECONDS - began))
    # All five rows, each with the current the module reported equal to its setpoint.
    if [ "${codes[-1]}" -eq 0 ]; then
        wrong=$((wrong + $(awk -F, '/^[0-9]/ { rows++; if (($2 - $3) ^ 2 > 1e-4) n++ }
            END { print n + (rows == 5 ? 0 : 1) }' "$work/sweep.csv")))
    else
        sweep_seconds="exit ${codes[-1]}"
    fi
    run_cuctl /dev/null temp 12 table read "$work/table.csv"
    [ "${codes[-1]}" -eq 0 ] && ! cmp -s "$work/table.csv" "$work/table.ref" && wrong=$((wrong + 1))
    battery_connections=$(($(connections) - start_connections))
}

# The reference answers, read in the unit's own namespace, past the link.
references() {
    local run=(ip netns exec "$sim_ns" env XDG_CONFIG_HOME="$work/config" "$bin/cuctl" --host "$unit")
    "${run[@]}" list >"$work/list.ref"
    "${run[@]}" info 3 >"$work/info3.ref"
    "${run[@]}" info 12 >"$work/info12.ref"
    "${run[@]}" temp 12 table read "$work/table.ref" >/dev/null
}

exit_summary() {
    printf '%s\n' "${codes[@]}" | sort -n | uniq -c | awk '{ printf "%s%s×%s", sep, $2, $1; sep = " " }'
}

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
seconds() { [ "$1" = - ] && echo - || awk -v ms="$1" 'BEGIN { printf "%.1f", ms / 1000 }'; }

mkdir -p "$work/config"
rows=()
status=0
echo "linktest: panel and cuctl from $bin, simulator from $sim_bin"
for link in "${links[@]}"; do
    IFS='|' read -r name delay loss <<<"$link"
    echo
    echo "== link: $name each way"
    link_up "$delay" "$loss"
    step="reading the references past the link" step_log=$work/sim.log
    references
    step="running the panel's probe on $name" step_log=$work/sim.log
    panel=$(in_client env XDG_RUNTIME_DIR="$work" "$bin/zentrivo-linkprobe" --host "$unit" \
        --console "$work/console" --log "$work/sim.log" --observe "$observe" --clicks "$clicks" \
        --silences "$silences" 2> >(sed 's/^/    /' >&2)) || status=1
    step="running the cuctl battery on $name" step_log=$work/sim.log
    battery
    step="taking down $name" step_log=
    teardown

    work_s=$(seconds "$(field work_ms "$panel")")
    connects=$(field connects "$panel")
    [ -n "$connects" ] && [ "$connects" != 0 ] && work_s="$work_s (Connect ×$connects)"
    notice_s=$(seconds "$(field notice_ms "$panel")")
    clear_s=$(seconds "$(field clear_ms "$panel")")
    echo "   panel: work screen ${work_s} s, $(field polls_per_s "$panel") polls/s," \
        "$(field conn_per_min "$panel") connections/min, $(field false_notices "$panel") false notices" \
        "($clicks Shorted clicks); notice ${notice_s} s after the module goes silent," \
        "gone ${clear_s} s after it answers; $(field silent_conn_per_min "$panel") connections/min while silent;" \
        "$(field unit_notices "$panel") of $silences silences blamed the unit"
    echo "   cuctl: $commands commands, exit $(exit_summary), $battery_connections connections," \
        "$wrong wrong values; sweep of 5 points: ${sweep_seconds}$([[ $sweep_seconds == exit* ]] || echo ' s')"
    rows+=("| $name | ${work_s} | $(field polls_per_s "$panel") | $(field conn_per_min "$panel") | $(field false_notices "$panel") | ${notice_s} | ${clear_s} | $(field silent_conn_per_min "$panel") | $(field unit_notices "$panel") / $silences | $(exit_summary) | $battery_connections / $commands | $wrong | ${sweep_seconds} |")
done

table() {
    echo "| Link (each way) | Work screen s | Polls/s | Conn./min | False notices | Notice after silent s | Notice gone s | Conn./min silent | Silences blaming the unit | cuctl exits | cuctl conn. / commands | Wrong values | Sweep s |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
}
echo
table
[ -n "$markdown" ] && table >"$markdown"
exit $status
