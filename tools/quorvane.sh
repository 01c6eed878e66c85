#!/usr/bin/env bash
# Sets up, builds and runs Quorvane on Debian 12.
#   tools/quorvane.sh run [player options]   build and start the player
#   tools/quorvane.sh test                   build (ASan + UBSan) and run every test
#   tools/quorvane.sh bench                  build and run the benchmarks
# Installs the Debian packages of tools/packages.txt that are missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

install_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done < "$root/tools/packages.txt"
    ((${#missing[@]} == 0)) && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=""
    [[ "$(id -u)" != 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    local dir="$1"; shift
    cmake -S "$root" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
}

cmd="${1:-run}"
[[ $# -gt 0 ]] && shift
case "$cmd" in
run)
    install_packages
    configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF
    exec "$root/build/release/app/quorvane" "$@"
    ;;
test)
    install_packages
    configure_and_build "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
        -DCMAKE_CXX_FLAGS="-O1" -DQUORVANE_TESTS=ON
    cd "$root/build/test"
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1" \
        ctest --output-on-failure --parallel "$jobs" "$@"
    ;;
bench)
    install_packages
    configure_and_build "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
        -DQUORVANE_BENCH=ON
    for b in "$root"/build/bench/bench/*/*_bench; do
        [[ -x "$b" ]] && "$b" "$@"
    done
    ;;
*)
    echo "usage: $0 run|test|bench [args]" >&2
    exit 2
    ;;
esac
