#!/usr/bin/env bash
# Sets up, builds and runs Quorvane on Debian 12.
#   tools/quorvane.sh run [player options]   build and start the player
#   tools/quorvane.sh test                   build and run every test twice: with ASan, UBSan
#                                            and LeakSanitizer, then optimised without sanitizers
#   tools/quorvane.sh format-check           list tracked C++ files clang-format would change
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

# Runs CTest in build folder `$1` (the rest: ctest arguments); reports the pass by name.
run_tests() {
    local dir="$1" name="$2"; shift 2
    echo "== $name tests ($dir)"
    if (cd "$dir" && ctest --output-on-failure --parallel "$jobs" "$@"); then
        return 0
    fi
    echo "== $name tests FAILED" >&2
    return 1
}

# Every tracked *.cpp/*.h must be as clang-format leaves it under .clang-format.
format_check() {
    local bad
    bad="$(cd "$root" && git ls-files -z -- '*.cpp' '*.h' |
        xargs -0 -n 8 -P "$jobs" sh -c 'for f; do clang-format "$f" | cmp -s - "$f" || echo "$f"; done' sh)"
    if [[ -n "$bad" ]]; then
        echo "Not formatted with .clang-format (run clang-format -i on them):" >&2
        echo "$bad" | sort >&2
        return 1
    fi
    echo "clang-format: every tracked C++ file is formatted"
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
    # The same suite in two builds, so a test cannot lean on what one build
    # happens to do with freed memory, timing or undefined behaviour.
    configure_and_build "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
        -DCMAKE_CXX_FLAGS="-O1" -DQUORVANE_TESTS=ON
    configure_and_build "$root/build/test-release" -DCMAKE_BUILD_TYPE=Release \
        -DQUORVANE_SANITIZE=OFF -DQUORVANE_TESTS=ON
    status=0
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
        LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1" \
        run_tests "$root/build/test" sanitised "$@" || status=1
    run_tests "$root/build/test-release" optimised "$@" || status=1
    exit "$status"
    ;;
format-check)
    format_check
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
    echo "usage: $0 run|test|bench|format-check [args]" >&2
    exit 2
    ;;
esac
