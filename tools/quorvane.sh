#!/usr/bin/env bash
# Sets up, builds and runs Quorvane on Debian 12.
#   tools/quorvane.sh run [player options]   build and start the player
#   tools/quorvane.sh test                   build and run every test twice: with ASan, UBSan
#                                            and LeakSanitizer, then optimised without sanitizers
#   tools/quorvane.sh format-check           list tracked C++ files clang-format would change
#   tools/quorvane.sh bench                  build and run the benchmarks
#   tools/quorvane.sh package                build the Debian package (build/package)
#   tools/quorvane.sh install                build the Debian package and install it
#   tools/quorvane.sh package-test           build the package, check it with lintian,
#                                            install it, run it as an unprivileged user,
#                                            purge it and check that nothing is left
#   tools/quorvane.sh clang-check            build the player's libraries with clang
#                                            (warnings are errors; no programs, no tests)
#   tools/quorvane.sh fuzz [SECONDS [TARGET...]]
#                                            build the fuzz targets (clang, libFuzzer) and run
#                                            each (or the TARGETs) for SECONDS (default 30)
# Installs the Debian packages of tools/packages.txt that are missing; the
# package commands install the few packaging tools they use themselves.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

sudo=""
[[ "$(id -u)" != 0 ]] && sudo="sudo"

# Installs those of the Debian packages named as arguments that are missing.
ensure_debs() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

install_packages() {
    local wanted=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        wanted+=("$pkg")
    done < "$root/tools/packages.txt"
    ensure_debs "${wanted[@]}"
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

# Builds the Debian package in build/package (optimised, with Debian's
# hardening flags, for /usr) and prints the path of the .deb on the last line.
build_package() {
    install_packages
    # dpkg-shlibdeps (dpkg-dev) and file (which CPack uses to find ELF files)
    # work out the library dependencies.
    ensure_debs dpkg-dev file
    local dir="$root/build/package" flags
    # One commit packages the same way: dates and file times from its time.
    export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
        date +%s)}"
    # Debian's hardening flags without -g: the package ships stripped.
    flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1") |
        sed -E 's/(^| )-g( |$)/ /g'; }
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
        -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >&2
    rm -f "$dir"/quorvane_*.deb
    (cd "$dir" && cpack -G DEB >&2)
    local debs=("$dir"/quorvane_*.deb)
    [[ -f "${debs[0]}" ]] || { echo "cpack made no package in $dir" >&2; return 1; }
    echo "${debs[0]}"
}

# The checks of package-test; each failure is counted and named.
failures=0
check() {
    local what="$1"; shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# A check whose command's output (the program's log) is shown only when it fails.
quiet_check() {
    local what="$1" out
    shift
    out="$(mktemp)"
    if "$@" >"$out" 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what; its last lines:" >&2
        tail -n 30 "$out" >&2
        failures=$((failures + 1))
    fi
    rm -f "$out"
}

# Runs a command as the test user in its scratch folder, with a clean
# environment such as a login would give.
as_user() {
    local -a run=(env -i -C "$test_dir" HOME="$test_home" PATH=/usr/local/bin:/usr/bin:/bin
        LANG=C.UTF-8 USER="$test_user")
    [[ -n "${SDL_AUDIODRIVER:-}" ]] && run+=(SDL_AUDIODRIVER="$SDL_AUDIODRIVER")
    run+=("$@")
    if [[ "$(id -u)" == 0 ]]; then
        runuser -u "$test_user" -- "${run[@]}"
    else
        "${run[@]}"
    fi
}

# Undoes what package-test set up when it stops half-way: the package it
# installed, the user it made, its scratch folder.
pt_installed=0 pt_made_user=0 test_dir="" test_user="" test_home=""
package_test_cleanup() {
    if ((pt_installed)); then
        echo "package-test stopped early: removing the package again" >&2
        DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y quorvane >/dev/null || true
    fi
    if ((pt_made_user)); then userdel --remove "$test_user" 2>/dev/null || true; fi
    if [[ -n "$test_dir" ]]; then rm -rf "$test_dir"; fi
}

package_test() {
    local deb
    deb="$(build_package | tail -n 1)"
    echo "== package: $deb"
    dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
    ensure_debs lintian appstream desktop-file-utils man-db
    if dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -q "installed"; then
        echo "quorvane is installed on this machine; the test would remove it." >&2
        echo "Remove it first: $sudo apt-get purge quorvane" >&2
        return 1
    fi

    echo "== lintian"
    local lintian_status=0
    lintian --display-info "$deb" || lintian_status=$?
    check "lintian reports no errors" test "$lintian_status" == 0

    # What the package holds, and which of those paths the machine has already.
    local -a paths existing
    mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' |
        grep -v '^/\?$')
    for p in "${paths[@]}"; do [[ -e "$p" ]] && existing+=("$p"); done

    # Without the recommended packages: what Depends names must be enough.
    echo "== apt-get install --no-install-recommends $deb"
    trap package_test_cleanup EXIT
    pt_installed=1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$deb"
    local listed
    listed="$(dpkg -L quorvane | grep -v '^/\.$')"
    check "dpkg -L lists what the package holds" \
        diff <(printf '%s\n' "${paths[@]}" | sort) <(echo "$listed" | sort)

    echo "== metadata, desktop entries and manual page"
    check "appstreamcli validate" appstreamcli validate --no-net \
        /usr/share/metainfo/com.quorvane.Quorvane.metainfo.xml
    check "desktop-file-validate" desktop-file-validate \
        /usr/share/applications/com.quorvane.Quorvane.desktop \
        /usr/share/applications/quorvane-velmar-link.desktop
    check "man --warnings" test -z "$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z /usr/share/man/man1/quorvane.1.gz 2>&1 >/dev/null)"

    # An unprivileged user: as root, one made for the test where there is
    # none; else the caller, with a scratch home so that its own data folder
    # stays untouched.
    test_dir="$(mktemp -d /tmp/quorvane-package-test.XXXXXX)"
    chmod 755 "$test_dir"
    test_user="$(id -un)" test_home="$test_dir/home"
    if [[ "$(id -u)" == 0 ]]; then
        test_user=quorvane-test
        test_home="$(getent passwd "$test_user" | cut -d: -f6 || true)"
        if [[ -z "$test_home" ]]; then
            test_home=/home/quorvane-test
            useradd --create-home --home-dir "$test_home" --shell /bin/bash "$test_user"
            pt_made_user=1
        fi
        chown "$test_user" "$test_dir"
    else
        mkdir "$test_home"
    fi
    echo "== as $test_user in $test_dir"
    check "quorvane is on the PATH" test "$(as_user sh -c 'command -v quorvane')" == /usr/bin/quorvane
    check "quorvane --version" as_user quorvane --version
    quiet_check "quorvane --headless --run-for 3" as_user quorvane --headless --run-for 3 \
        --log-file headless.log
    check "it reads the installed resources" \
        grep -q "built-in resources from /usr/share/quorvane$" "$test_dir/headless.log"
    check "the data folder is the user's" test -d "$test_home/.local/share/quorvane/Chapters"
    quiet_check "quorvane play of a built-in soundset" as_user quorvane play \
        /usr/share/quorvane/Chapters/stormy-tavern --mood "The storm rages" --run-for 4 \
        --render-to storm.wav
    # 4 s of 32-bit float stereo at 44.1 kHz or more.
    check "the render holds 4 seconds" test "$(stat -c %s "$test_dir/storm.wav" 2>/dev/null ||
        echo 0)" -gt 1400000
    quiet_check "quorvane --screenshot" as_user quorvane --screenshot shot.png --run-for 1
    ls -l "$test_dir"
    rm -rf "$test_dir"
    test_dir=""
    if ((pt_made_user)); then userdel --remove "$test_user" 2>/dev/null || true; fi
    pt_made_user=0

    echo "== apt-get purge quorvane"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y quorvane
    pt_installed=0
    check "dpkg no longer knows quorvane" bash -c '! dpkg -s quorvane >/dev/null 2>&1'
    local -a left=()
    while read -r p; do
        [[ -z "$p" ]] && continue
        printf '%s\n' "${existing[@]}" | grep -qxF -- "$p" && continue
        [[ -e "$p" || -L "$p" ]] && left+=("$p")
    done <<< "$listed"
    ((${#left[@]})) && printf 'left behind: %s\n' "${left[@]}" >&2
    check "nothing the package installed is left" test "${#left[@]}" == 0

    if ((failures)); then
        echo "package-test: $failures check(s) failed" >&2
        return 1
    fi
    echo "package-test: the package builds, installs, runs as $test_user and purges cleanly"
}

clang_flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# Runs the fuzz targets named after `$1` (default: every one of build/fuzz)
# for `$1` seconds each, at most four at once: on the seeds of
# tests/fuzz/corpus/<target>/ plus what earlier runs on this machine added
# (build/fuzz/corpus/<target>/). A finding is written to
# build/fuzz/findings/<target>/ and fails the command; each run's log is
# build/fuzz/logs/<target>.log.
run_fuzzers() {
    local secs="$1" dir="$root/build/fuzz" t at_once=$((jobs < 4 ? jobs : 4))
    local -a targets=("${@:2}")
    ((${#targets[@]} > 0)) || mapfile -t targets < "$dir/fuzz_targets.txt"
    for t in "${targets[@]}"; do
        grep -qx "$t" "$dir/fuzz_targets.txt" || { echo "no fuzz target $t" >&2; return 2; }
    done
    mkdir -p "$dir/logs"
    # The sanitizers name files and lines in a finding's stack through it.
    local -a symbolizer=()
    local found
    found="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
    [[ -n "$found" ]] && symbolizer=(ASAN_SYMBOLIZER_PATH="$found")
    for t in "${targets[@]}"; do
        mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
        rm -f "$dir/logs/$t.status"
        while (($(jobs -rp | wc -l) >= at_once)); do wait -n || true; done
        (
            env "${symbolizer[@]}" ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
                LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0" \
                UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
                "$dir/tests/fuzz/$t" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2560 \
                -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
                "$dir/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1
            echo "$?" >"$dir/logs/$t.status"
        ) &
    done
    wait
    local status=0 runs reached
    for t in "${targets[@]}"; do
        if [[ "$(cat "$dir/logs/$t.status" 2>/dev/null)" == 0 ]]; then
            runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$t.log")"
            # libFuzzer's last figures: edges covered (cov), features (ft), corpus inputs.
            reached="$(grep -o 'DONE *cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$dir/logs/$t.log" |
                sed 's/DONE *//' | tail -n 1)"
            echo "$t: ${runs:-?} runs in $secs s (${reached:-no figures}), nothing found"
        else
            status=1
            echo "$t: FOUND A FAULT (log: build/fuzz/logs/$t.log, input: build/fuzz/findings/$t/)" >&2
            grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz: )' "$dir/logs/$t.log" | head -n 5 >&2 || true
        fi
    done
    return "$status"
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
package)
    build_package | tail -n 1
    ;;
install)
    deb="$(build_package | tail -n 1)"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$deb"
    echo "Installed $deb: start the player with quorvane, or from the desktop's menu."
    ;;
package-test)
    package_test
    ;;
clang-check)
    install_packages
    # The second compiler of CI: the player's libraries, which GCC builds,
    # must build with clang too. Only they are built (no programs, build
    # tools or tests), without debug information or optimisation: only the
    # compile is checked.
    cmake -S "$root" -B "$root/build/clang" "${clang_flags[@]}" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS=-Werror \
        -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
    cmake --build "$root/build/clang" --parallel "$jobs" --target quorvane_libraries
    echo "clang-check: the player's libraries build with $(clang --version | head -n 1)"
    ;;
fuzz)
    install_packages
    secs="${1:-30}"
    [[ "$secs" =~ ^[0-9]+$ ]] || { echo "usage: $0 fuzz [SECONDS [TARGET...]]" >&2; exit 2; }
    shift || true
    cmake -S "$root" -B "$root/build/fuzz" "${clang_flags[@]}" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 -DQUORVANE_TESTS=OFF -DQUORVANE_FUZZ=ON >/dev/null
    cmake --build "$root/build/fuzz" --parallel "$jobs" --target fuzz_targets
    run_fuzzers "$secs" "$@"
    ;;
*)
    echo "usage: $0 run|test|bench|format-check|package|install|package-test|clang-check|fuzz" \
        "[args]" >&2
    exit 2
    ;;
esac
