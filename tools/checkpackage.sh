#!/usr/bin/env bash
# Checks the .deb that ./dev.sh package left in BUILD (default build): its file list,
# lintian (nothing at pedantic and info level but tags with a commented override),
# the installed README's links, the desktop entry and its actions, the metainfo, and
# the programs run from the unpacked package, the panel offscreen against the packaged simulator until its
# work screen, and the packaged examples against the simulator. Nothing is installed
# on the machine.
set -euo pipefail

build=${1:-build}
debs=("$build"/zentrivo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package check: expected one zentrivo_*.deb in $build" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
# The panel's test address; the unit's port is the real one.
address=127.0.91.1

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }
ok() { echo "package check: $*"; }

# wait_for_line FILE TEXT PID: until FILE has a line with TEXT, or the process PID ends.
wait_for_line() {
    timeout 120 grep -q -m1 -F -- "$2" <(tail -n +1 -f --pid="$3" "$1")
}

tree=$work/tree
dpkg-deb -x "$deb" "$tree"

expected=(
    usr/bin/cu-sim usr/bin/cuctl usr/bin/zentrivo
    usr/share/applications/org.mirtavo.zentrivo.desktop
    usr/share/bash-completion/completions/cu-sim usr/share/bash-completion/completions/cuctl
    usr/share/doc/zentrivo/changelog.gz usr/share/doc/zentrivo/copyright
    usr/share/doc/zentrivo/README.md.gz usr/share/doc/zentrivo/RELIABILITY.md.gz
    usr/share/doc/zentrivo/simulator.md.gz
    usr/share/doc/zentrivo/docs/cuctl-session.py usr/share/doc/zentrivo/docs/sweep.csv
    usr/share/doc/zentrivo/docs/sweep.png
    usr/share/doc/zentrivo/docs/screen-address.png usr/share/doc/zentrivo/docs/screen-no-modules.png
    usr/share/doc/zentrivo/docs/screen-notice.png usr/share/doc/zentrivo/docs/screen-sspd.png
    usr/share/doc/zentrivo/docs/screen-sweep.png usr/share/doc/zentrivo/docs/screen-temperature.png
    usr/share/doc/zentrivo/docs/screen-trend-sspd.png
    usr/share/doc/zentrivo/docs/screen-trend-temperature.png
    usr/share/doc/zentrivo/docs/screen-welcome.png usr/share/doc/zentrivo/docs/screen-work-drawer.png
    usr/share/doc/zentrivo/examples/bias-sweep.sh usr/share/doc/zentrivo/examples/cu-sim.conf
    usr/share/doc/zentrivo/examples/log-cryostat.sh usr/share/doc/zentrivo/examples/sweep-points.txt
    usr/share/icons/hicolor/128x128/apps/zentrivo.png usr/share/icons/hicolor/256x256/apps/zentrivo.png
    usr/share/icons/hicolor/16x16/apps/zentrivo.png usr/share/icons/hicolor/32x32/apps/zentrivo.png
    usr/share/icons/hicolor/48x48/apps/zentrivo.png usr/share/icons/hicolor/64x64/apps/zentrivo.png
    usr/share/lintian/overrides/zentrivo
    usr/share/icons/hicolor/scalable/apps/zentrivo.svg
    usr/share/man/man1/cu-sim.1.gz usr/share/man/man1/cuctl.1.gz usr/share/man/man1/zentrivo.1.gz
    usr/share/metainfo/org.mirtavo.zentrivo.metainfo.xml
)
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub("^\\./", "", $6); print $6 }' | sort) ||
    fail "the file list differs from the expected one (- expected, + in the package)"
for png in "$tree"/usr/share/icons/hicolor/*x*/apps/zentrivo.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || fail "$png is not $size"
done
ok "file list of $(basename "$deb") (${#expected[@]} files, $(du -k "$deb" | cut -f1) KiB)"

# Every tag at every level counts, but those overridden; each override says why in
# the comment above it.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" ||
    fail "lintian found tags without an override"
awk '/^#/ { why = 1; next } /^[^#]/ && !why { print; bad = 1 } { why = 0 } END { exit bad }' \
    "$tree/usr/share/lintian/overrides/zentrivo" || fail "the lintian override above has no comment"
ok "lintian at pedantic and info level: only tags with a commented override"

# The installed README's links, from /usr/share/doc/zentrivo/, and the files of docs/
# it names, are in the package.
docdir=$tree/usr/share/doc/zentrivo
zcat "$docdir/README.md.gz" > "$work/README.md"
links=$( (grep -o '](\([^)#]*\))' "$work/README.md" | sed 's/^](\(.*\))$/\1/'
          grep -o '`docs/[^` ]*\.[a-z]*`' "$work/README.md" | tr -d '`') | grep -v '^[a-z]*:' | sort -u)
[ -n "$links" ] || fail "the installed README links nothing"
for link in $links; do
    [ -f "$docdir/$link" ] || fail "the installed README links $link, which is not in the package"
done
ok "the installed README's links and docs/ files ($(echo "$links" | wc -l)) are in the package"

desktop=$tree/usr/share/applications/org.mirtavo.zentrivo.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# Each action's command line is one the panel takes: without a display it gets as far
# as saying so (exit 1), where a refused line would be exit 2.
actions=$(sed -n 's/^Actions=//p' "$desktop" | tr ';' ' ')
[ -n "$actions" ] || fail "the desktop entry has no actions"
for action in $actions; do
    exec=$(sed -n "/^\[Desktop Action $action\]/,/^\[/s/^Exec=//p" "$desktop")
    [[ $exec == zentrivo\ * ]] || fail "desktop action $action runs \"$exec\""
    read -ra words <<< "$exec"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tree/usr/bin/${words[0]}" "${words[@]:1}" 2> /dev/null ||
        status=$?
    [ "$status" -eq 1 ] || fail "desktop action $action: \"$exec\" exits $status without a display, not 1"
done
# With the network: every address the metainfo gives must be reachable.
appstreamcli validate --pedantic "$tree"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
ok "desktop entry and metainfo valid"

bin=$tree/usr/bin
for program in zentrivo cuctl cu-sim; do
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin/$program" --version)" = "$program $version" ] ||
        fail "$program --version does not say $program $version"
done
# Through a file: grep -q stops reading at its match, and under pipefail the writer's
# SIGPIPE would fail the pipe now and then.
for help in --help --help-all; do
    timeout 60 "$bin/cu-sim" "$help" < /dev/null > "$work/help.txt" && grep -q '^Usage: ' "$work/help.txt" ||
        fail "cu-sim $help does not print the help"
done
bash -c 'source "$1" && complete -p cuctl && source "$2" && complete -p cu-sim' _ \
    "$tree"/usr/share/bash-completion/completions/{cuctl,cu-sim} > /dev/null || fail "completion"
ok "--version of all three, cu-sim --help and --help-all, completion loads"

# The packaged examples: the simulator from their configuration (its address moved
# to the check's own), the scripts with the packaged cuctl against it.
examples=$tree/usr/share/doc/zentrivo/examples
"$bin/cu-sim" --config "$examples/cu-sim.conf" --listen "$address" --port 9876 < /dev/null > "$work/sim.log" 2>&1 &
pids+=($!)
wait_for_line "$work/sim.log" "listening on" "${pids[-1]}" || { cat "$work/sim.log" >&2; fail "the packaged cu-sim did not start"; }
(
    export PATH="$bin:$PATH" CUCTL_HOST="$address" CUCTL_PORT=9876 XDG_CONFIG_HOME="$work/config"
    sh "$examples/bias-sweep.sh" 3 "$examples/sweep-points.txt" "$work/sweep.csv" > /dev/null
    INTERVAL=100ms sh "$examples/log-cryostat.sh" 12 "$work/cryostat.csv" 2 > /dev/null
) || fail "an example script failed"
[ "$(grep -c '^[0-9]' "$work/sweep.csv")" -eq "$(grep -c '^[0-9]' "$examples/sweep-points.txt")" ] ||
    fail "bias-sweep.sh did not measure every point of sweep-points.txt"
[ "$(grep -c '^20' "$work/cryostat.csv")" -eq 2 ] || fail "log-cryostat.sh did not log two readings"
ok "the examples: cu-sim.conf, bias-sweep.sh with sweep-points.txt, log-cryostat.sh"

# As a user starts it: the unit's address on the command line, the offscreen
# platform, no scene graph chosen (the panel draws in software by itself there), in
# a home of its own.
home=$work/home
mkdir -p "$home"
env -u QT_QUICK_BACKEND -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    -u XDG_DATA_HOME HOME="$home" \
    "$bin/zentrivo" -platform offscreen "$address" > "$work/panel.log" 2>&1 &
pids+=($!)
# The work screen logs its completion once the unit's device list has arrived.
wait_for_line "$work/panel.log" "WorkForm Completed" "${pids[-1]}" ||
    { cat "$work/panel.log" >&2; fail "the packaged panel did not reach its work screen"; }
ok "the packaged panel reached its work screen against the packaged cu-sim"

# Whatever the panel left in its home is named where the README says what stays
# after apt remove.
kill "${pids[-1]}"
wait "${pids[-1]}" 2> /dev/null || true
stays=$(sed -n '/^`apt remove zentrivo`/,/^$/p' "$work/README.md" | grep -o '`~/[^`]*`' | tr -d '`' |
        sed 's|^~/||')
[ -n "$stays" ] || fail "the installed README says nothing of what stays after apt remove"
left=$(cd "$home" && find . -type f | sed 's|^\./||' | sort)
[ -n "$left" ] || fail "the panel left nothing in its home: it stores its address there"
for file in $left; do
    named=
    for place in $stays; do
        # shellcheck disable=SC2053 # a place may be a pattern (qtshadercache-*)
        [[ $file == $place* ]] && named=1
    done
    [ -n "$named" ] || fail "the panel left ~/$file, which the README's apt remove list does not name"
done
ok "what the panel left in its home ($(echo "$left" | wc -l) files) is in the README's apt remove list"
