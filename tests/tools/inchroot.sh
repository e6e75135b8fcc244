#!/usr/bin/env bash
# Runs a command as it would run in a Debian root entered with chroot, whose root is a
# plain folder and not a mount point: the system's folders and SOURCE bound into a
# folder of a fresh tmpfs, in a mount namespace of its own that ends with the command.
#
#   tests/tools/inchroot.sh SOURCE COMMAND...   (root only)
set -euo pipefail
if [ "${1:-}" != --inside ]; then
    # The mounts below are private to the namespace where the root allows it; in a
    # chroot already (its root no mount point) they may be seen outside, and are
    # undone at the end either way.
    propagation=private
    unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
    exec unshare --mount --propagation "$propagation" "$0" --inside "$@"
fi
shift
source_dir=$(realpath "$1")
shift
base=$(mktemp -d)
mount -t tmpfs zentrivo-chroot "$base"
trap 'umount -R "$base"; rmdir "$base"' EXIT
root=$base/root
mkdir "$root"
for dir in usr etc proc sys dev run tmp; do
    mkdir "$root/$dir"
    mount --rbind "/$dir" "$root/$dir"
done
for top in bin sbin lib lib64; do
    if [ -L "/$top" ]; then
        ln -s "$(readlink "/$top")" "$root/$top"
    elif [ -d "/$top" ]; then
        mkdir "$root/$top"
        mount --rbind "/$top" "$root/$top"
    fi
done
if [ ! -d "$root$source_dir" ]; then
    mkdir -p "$root$source_dir"
    mount --rbind "$source_dir" "$root$source_dir"
fi
status=0
chroot "$root" sh -c 'cd "$1" && shift && exec "$@"' sh "$source_dir" "$@" || status=$?
exit "$status"
