#!/usr/bin/env bash
# Runs CI's builds the way a new user would: the clang build of the libraries
# (clang-check), every fuzz target for 30 s (fuzz 30), then the README's two
# set-up commands (test, and run with --headless --run-for 3), inside a
# fresh Debian 12 root that holds only apt, ca-certificates and git, with this
# clone copied in and /proc and /dev mounted. No machine id, no display, no
# sound card, no locale but C, an empty home folder: a package missing from
# tools/packages.txt, or a test that leans on the machine, fails here. Each
# step says how long it took.
#   tools/fresh_root.sh [test arguments]
# The machine's apt package cache is shared with the root, so each package is
# downloaded once across runs. The root is removed afterwards.
# Exit status: 0 both commands passed; 1 one failed; 3 no root could be made
# (the reason is printed in one line; the caller then runs in place).
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suite="${QUORVANE_ROOT_SUITE:-bookworm}"
cache=/var/cache/apt/archives

cannot() {
    echo "fresh root: cannot make one ($1); running in place" >&2
    exit 3
}

[[ "$(id -u)" == 0 ]] || cannot "needs root to chroot and mount"
if ! command -v mmdebstrap >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap \
        >/dev/null 2>&1 || cannot "mmdebstrap is not installed and apt-get could not install it"
fi
mkdir -p "$cache/partial"

work="$(mktemp -d /var/tmp/quorvane-root.XXXXXX)"
root="$work/root"

# Unmounts everything under the root, deepest first, and removes it only
# when nothing is mounted there any more: the bind mounts reach the
# machine's own /dev and package cache, which must never be deleted.
remove_root() {
    local m left
    for _ in 1 2 3; do
        left="$(findmnt -rn -o TARGET | grep -F "$work/" | sort -r || true)"
        [[ -z "$left" ]] && break
        while read -r m; do umount -l "$m" 2>/dev/null || true; done <<<"$left"
    done
    if findmnt -rn -o TARGET | grep -qF "$work/"; then
        echo "fresh root: $work still has mounts; left in place" >&2
        return
    fi
    rm -rf --one-file-system "$work"
}
trap remove_root EXIT

echo "== fresh root: making a Debian $suite root in $root"
started=$SECONDS
# The package cache is bound into the root while it is made; it is unbound
# before mmdebstrap's clean-up, which empties the root's own cache.
if ! mmdebstrap --quiet --variant=apt --include=ca-certificates,git \
    --skip=essential/unlink --skip=cleanup/apt/cache \
    --setup-hook='mkdir -p "$1'"$cache"'" && mount --bind '"$cache"' "$1'"$cache"'"' \
    --customize-hook='umount "$1'"$cache"'"' \
    "$suite" "$root" >"$work/mmdebstrap.log" 2>&1; then
    reason="$(grep -E '^E:' "$work/mmdebstrap.log" | head -n 1 || true)"
    cannot "mmdebstrap failed: ${reason:-see its log}"
fi
echo "== fresh root: made in $((SECONDS - started)) s"

# The clone as it stands: tracked files, new files not ignored, and .git.
mkdir -p "$root/work/quorvane"
(cd "$src" && git ls-files -z -co --exclude-standard |
    tar --null -T - -cf - && tar -cf - .git) | tar -C "$root/work/quorvane" -xf - --ignore-zeros

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount --bind "$cache" "$root$cache"

args=""
for a in "$@"; do args+=" $(printf '%q' "$a")"; done
# A login as a new user has only these; nothing of this shell's environment
# (display, sound server, locale, runtime folder) is carried in.
status=0
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /work/quorvane &&
             step() { local t=\$SECONDS; echo \"== \$*\"; bash tools/quorvane.sh \"\$@\" || return;
                      echo \"== \$1: \$((SECONDS - t)) s\"; } &&
             step clang-check && step fuzz 30 && step test$args &&
             step run --headless --run-for 3" || status=1
echo "== fresh root: done in $((SECONDS - started)) s, status $status"
exit "$status"
