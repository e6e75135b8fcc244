#!/usr/bin/env bash
# Installs, if missing, the Debian packages that the given ./dev.sh commands need:
#   tools/install-deps.sh COMMAND...   (build demo test asan fuzz soak package
#                                        screenshots bench sweep-plot linktest check)
set -euo pipefail

# A compiler, CMake and Qt with its tools (moc, rcc, qmllint).
build=(cmake g++ make pkg-config
       qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev qtdeclarative5-dev-tools)
# What the panel loads at run time, offscreen included.
qml=(qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls
     qml-module-qtquick-controls2 qml-module-qtquick-templates2 qml-module-qtquick-layouts
     fonts-dejavu-core libgl1-mesa-dri)
# A real X server for a window without a display, and a screenshot of it.
x11=(xvfb xauth imagemagick)
# clang with its libFuzzer and sanitizer runtimes.
fuzz=(clang libclang-rt-14-dev)
# The .deb, its manual pages and the package's checks (identify is ImageMagick's).
package=(dpkg-dev groff-base lintian desktop-file-utils appstream imagemagick)
check=(clang-format qtdeclarative5-dev-tools)
# A network link with delay (a VDE hub and wirefilter on taps; the tap plug is
# libvdeplug2's) and loss (nftables) between network namespaces.
link=(iproute2 vde-switch vde-wirefilter libvdeplug2 nftables)

packages=()
for command in "$@"; do
    case "$command" in
        build) packages+=("${build[@]}") ;;
        demo | screenshots) packages+=("${build[@]}" "${qml[@]}" "${x11[@]}") ;;
        asan | soak) packages+=("${build[@]}" "${qml[@]}") ;;
        bench) packages+=("${build[@]}" "${qml[@]}" "${x11[@]}") ;;
        fuzz) packages+=("${build[@]}" "${qml[@]}" "${fuzz[@]}") ;;
        package) packages+=("${build[@]}" "${qml[@]}" "${package[@]}") ;;
        test)
            packages+=("${build[@]}" "${qml[@]}" "${fuzz[@]}" "${package[@]}")
            # The short link test runs only as root.
            if [ "$(id -u)" -eq 0 ]; then packages+=("${link[@]}"); fi ;;
        linktest) packages+=("${build[@]}" "${qml[@]}" "${link[@]}") ;;
        sweep-plot) packages+=("${build[@]}" python3 python3-matplotlib) ;;
        check) packages+=("${check[@]}") ;;
        *) echo "install-deps: no package set for '$command'" >&2; exit 2 ;;
    esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
