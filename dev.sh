#!/usr/bin/env bash
# The project's commands. Each installs the Debian packages it needs, if missing,
# configures and builds in build/ (or $BUILD_DIR), then does its job.
#   ./dev.sh demo         run the panel against the bundled simulator on 127.0.0.1:9876
#   ./dev.sh test         run every test, headless
#   ./dev.sh build        only build
#   ./dev.sh screenshots  render the docs' screenshots into docs/
#   ./dev.sh bench        print speed and cost figures against the simulator
#   ./dev.sh sweep-plot   sweep the simulator's SSPD with cuctl, plot it into docs/
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

build() {
    tools/install-deps.sh
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build_dir" -j "$jobs"
}

case "${1:-}" in
    build)
        build ;;
    demo)
        build
        tools/demo.sh "$build_dir" ;;
    test)
        build
        cd "$build_dir"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" ;;
    bench)
        build
        QT_QPA_PLATFORM=offscreen "$build_dir/bin/zentrivo-bench" "${2:-10}" ;;
    screenshots)
        build
        xvfb-run -a -s "-screen 0 1024x768x24" "$build_dir/bin/zentrivo-screenshots" docs ;;
    sweep-plot)
        build
        tools/sweepplot.sh "$build_dir" ;;
    *)
        sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
        exit 2 ;;
esac
