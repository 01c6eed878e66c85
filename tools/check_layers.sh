#!/usr/bin/env bash
# Checks that the layers point one way:
#   app -> online, screens -> library, remote, account -> ui, engine -> net
#   -> the platform interfaces (platform/*.h, platform/core)
# A source file may include headers of its own folder and of the layers below
# it; a CMake target may link only targets of those layers. The adapters
# (platform/<lib>/, over one real library each) are included and linked only
# by app (tests and benchmarks are free). Prints every offending line as
# file:line: text and exits 1 when there is one.
# An adapter that needs another adapter is reported as a note only.
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
cd "$root"

layer_dirs=(app online screens library remote account ui engine net platform)
present=()
for d in "${layer_dirs[@]}"; do [[ -d $d ]] && present+=("$d"); done

sources=$(find "${present[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
cmakes=$(find "${present[@]}" -type f -name CMakeLists.txt | sort)

# Shared by both checks: the layer of a path (a file or an included header).
# Prints "rank name"; adapters are "0 platform/<lib>", outside folders "-1 -".
read -r -d '' layer_awk <<'EOF' || true
function layer(path,    parts, n) {
    n = split(path, parts, "/")
    top = parts[1]
    if (top == "app") return "6 app"
    if (top == "online" || top == "screens") return "5 " top
    if (top == "library" || top == "remote" || top == "account") return "4 " top
    if (top == "ui" || top == "engine") return "3 " top
    if (top == "net") return "2 net"
    if (top == "platform") {
        if (n == 2 || parts[2] == "core") return "1 platform"
        return "0 platform/" parts[2]
    }
    if (top == "tests" || top == "bench" || top == "tools") return "7 " top
    return "-1 -"
}
# Whether something in layer `from` may use something in layer `to`;
# "ok", "up" (an upward or sideways dependency) or "note" (adapter on adapter).
function verdict(from, to,    f, t, fr, tr) {
    split(from, f, " "); split(to, t, " ")
    fr = f[1] + 0; tr = t[1] + 0
    if (t[2] == "-" || f[2] == t[2]) return "ok"
    if (tr == 0) {  # an adapter
        if (f[2] == "app") return "ok"
        return fr == 0 ? "note" : "up"
    }
    if (fr == 0) return tr == 1 ? "ok" : "up"
    if (tr > fr) return "up"
    if (tr == fr) return "up"  # siblings stay independent
    return "ok"
}
EOF

# Includes: #include "dir/..." lines.
includes=$(awk "$layer_awk"'
    FNR == 1 { me = layer(FILENAME) }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
        line = $0
        sub(/^[^"]*"/, "", line); sub(/".*$/, "", line)
        v = verdict(me, layer(line))
        if (v == "up") { printf "%s:%d: %s\n", FILENAME, FNR, $0; bad++ }
        else if (v == "note") printf "note: %s:%d: %s\n", FILENAME, FNR, $0 > "/dev/stderr"
    }
    END { exit bad > 0 }' $sources) && inc_rc=0 || inc_rc=$?

# Links: the targets each folder defines, then the links of each target.
links=$(awk "$layer_awk"'
    # First pass: target name -> layer of the folder that defines it.
    FNR == 1 { pass++ }
    pass <= files && /^[ \t]*(quorvane_library|add_library|add_executable)[ \t]*\(/ {
        t = $0; sub(/^[^(]*\([ \t]*/, "", t); sub(/[ \t)].*$/, "", t)
        target[t] = layer(FILENAME)
    }
    pass > files {
        if (!open && $0 ~ /^[ \t]*(quorvane_library|target_link_libraries|quorvane_link_program)[ \t]*\(/) {
            open = 1; owner = ""; depth = 0
        }
        if (!open) next
        text = $0; gsub(/#.*/, "", text)
        n = split(text, w, /[ \t()]+/)
        hit = 0
        for (i = 1; i <= n; i++) {
            if (w[i] == "" || w[i] ~ /^(quorvane_library|target_link_libraries|quorvane_link_program)$/) continue
            if (owner == "") { owner = w[i]; continue }
            if (w[i] in target && w[i] != owner && (owner in target)) {
                v = verdict(target[owner], target[w[i]])
                if (v == "up" && !hit) { printf "%s:%d: %s\n", FILENAME, FNR, $0; bad++; hit = 1 }
                else if (v == "note") printf "note: %s:%d: %s (%s)\n", FILENAME, FNR, $0, w[i] > "/dev/stderr"
            }
        }
        depth += gsub(/\(/, "(", text) - gsub(/\)/, ")", text)
        if (depth <= 0) open = 0
    }
    END { exit bad > 0 }' files="$(echo "$cmakes" | wc -l)" $cmakes $cmakes) && link_rc=0 || link_rc=$?

n_inc=$(printf '%s' "$includes" | grep -c . || true)
n_link=$(printf '%s' "$links" | grep -c . || true)
[[ -n $includes ]] && echo "$includes"
[[ -n $links ]] && echo "$links"
echo "layers: $n_inc upward includes, $n_link upward links"
((inc_rc == 0 && link_rc == 0))
