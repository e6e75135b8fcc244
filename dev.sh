#!/usr/bin/env bash
# The project's commands. Each installs the Debian packages it needs, if missing,
# configures and builds (build/, or $BUILD_DIR) with a preset of CMakePresets.json,
# then does its job.
#   ./dev.sh demo         run the panel against the bundled simulator on 127.0.0.1:9876
#   ./dev.sh test         what CI runs: every test headless, the package, asan, fuzz 60, soak 120,
#                         the short link test (as root)
#   ./dev.sh check        formatting of the C++ files, qmllint of the QML, includes across layers (no build)
#   ./dev.sh asan         the tests again, built with AddressSanitizer and UBSan (build-asan/)
#   ./dev.sh fuzz [SECS]  every fuzz harness for SECS seconds each, at once (build-fuzz/, clang)
#   ./dev.sh soak [SECS]  the whole panel for SECS seconds against the simulator's faults
#   ./dev.sh build        only build
#   ./dev.sh package [-DOPTION=VALUE...]  the .deb into build/, from a fresh configure
#                         with Debian's build flags, all hardening on (and the CMake options given)
#   ./dev.sh screenshots  render the docs' screenshots into docs/
#   ./dev.sh bench        print speed and cost figures against the simulator
#   ./dev.sh sweep-plot   sweep the simulator's SSPD with cuctl, plot it into docs/
#   ./dev.sh linktest [--short] [--link N] [--bin DIR]
#                         the panel and cuctl over delayed and lossy links (root; network
#                         namespaces of its own), a table per link
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

# configure_and_build DIR PRESET [CMAKE OPTION...]: the build flavour PRESET of
# CMakePresets.json (normal, werror, asan, fuzz, package), configured and built in DIR.
configure_and_build() {
    local dir=$1 preset=$2
    shift 2
    cmake --preset "$preset" -B "$dir" "$@"
    cmake --build "$dir" -j "$jobs"
}

# package DIR: the .deb of what DIR holds built, next to it (DIR/zentrivo_*.deb).
package() {
    rm -f "$1"/zentrivo_*.deb
    (cd "$1" && cpack -G DEB)
}

run_tests() {
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
}

check() {
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    git ls-files -z '*.qml' | xargs -0 qmllint
    # The layers as the libraries link them: the protocol, the engine and cuctl know
    # nothing of the panel's facade, the protocol nothing of the engine, the engine
    # nothing of cuctl, the simulator and posix/ nothing of the product's code.
    if git grep -n '#include "app/' -- io drivers measure cli posix sim | grep -v '"app/qCustomLib.h"' ||
        git grep -n '#include "\(measure\|cli\)/' -- io drivers readings ||
        git grep -n '#include "cli/' -- measure ||
        git grep -n '#include "\(io\|drivers\|measure\|cli\)/' -- sim posix; then
        echo "check: an include above crosses the layers" >&2
        exit 1
    fi
    echo "check: formatting, qmllint and layers clean"
}

asan() {
    configure_and_build build-asan asan
    run_tests build-asan
}

soak() {
    configure_and_build "$build_dir" normal
    "$build_dir/bin/zentrivo-soak" --duration "${1:-120}"
}

# The short link test; where this machine cannot run it (not root, no namespaces that
# can be entered, no taps), it says what failed and is skipped.
linktest_short() {
    local status=0
    tools/linktest.sh --bin "$build_dir/bin" --sim-bin "$build_dir/bin" --short || status=$?
    [ "$status" -eq 77 ] && return 0
    return "$status"
}

fuzz() {
    configure_and_build build-fuzz fuzz
    tools/fuzz.sh build-fuzz "${1:-60}"
}

command=${1:-}
case "$command" in
    build | demo | test | check | asan | fuzz | soak | package | screenshots | bench | sweep-plot | \
        linktest)
        tools/install-deps.sh "$command" ;;
esac

case "$command" in
    build)
        configure_and_build "$build_dir" normal ;;
    demo)
        configure_and_build "$build_dir" normal
        tools/demo.sh "$build_dir" ;;
    test)
        # Compiler warnings fail this build: nothing extra is compiled to check them.
        configure_and_build "$build_dir" werror
        run_tests "$build_dir"
        package "$build_dir"
        tools/checkpackage.sh "$build_dir"
        asan
        fuzz 60
        soak 120
        linktest_short ;;
    check)
        check ;;
    package)
        # Hardened as a Debian package build would be, with every hardening feature
        # (bindnow among them: -Wl,-z,now); --fresh forgets an old cache.
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
            configure_and_build "$build_dir" package --fresh "${@:2}"
        package "$build_dir" ;;
    asan)
        asan ;;
    fuzz)
        fuzz "${2:-60}" ;;
    soak)
        soak "${2:-120}" ;;
    bench)
        configure_and_build "$build_dir" normal
        QT_QPA_PLATFORM=offscreen "$build_dir/bin/zentrivo-bench" "${2:-10}"
        echo
        # The busy sign as a machine without a GPU draws the panel's window.
        xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
            "$build_dir/bin/zentrivo-bench" --busy-sign "${2:-10}" ;;
    screenshots)
        configure_and_build "$build_dir" normal
        xvfb-run -a -s "-screen 0 1024x768x24" "$build_dir/bin/zentrivo-screenshots" docs ;;
    sweep-plot)
        configure_and_build "$build_dir" normal
        tools/sweepplot.sh "$build_dir" ;;
    linktest)
        configure_and_build "$build_dir" normal
        shift
        tools/linktest.sh --bin "$build_dir/bin" --sim-bin "$build_dir/bin" "$@" ;;
    *)
        sed -n '2,20s/^# \{0,1\}//p' "$0" >&2
        exit 2 ;;
esac
