#!/usr/bin/env bash
# Runs a command in a mount namespace of its own with an empty /tmp (a tmpfs), when the machine lets
# this user make one (root, or unprivileged user namespaces): the plug-in's stream socket has a fixed
# path in /tmp, and there no other program on the machine (a user's host, another checkout's tests) can
# take it or feed it. Where no namespace can be made the command runs as it is; the tests that need the
# socket then take its machine-wide lock and check that nobody else holds it.
#   with_private_tmp.sh command...
# KAVO_PRIVATE_TMP=1 in the command's environment says its /tmp is private. A command that leaves the
# socket files of this test run (KAVO_TEST_RUN_ID) behind fails, as scripts/test.sh fails a run that
# leaves them in the shared /tmp.
set -euo pipefail
if [[ "${KAVO_PRIVATE_TMP:-}" == 1 ]]; then
  exec "$@"
fi

# A checkout or a working folder under /tmp (a CI clone) would be hidden by the new /tmp: each is held
# open before the mount and bound back in at its own path after it.
keep=()
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
for folder in "$root" "$(pwd -P)"; do
  [[ "$folder" == /tmp/* ]] && keep+=("$folder")
done

# The namespace's own tmpfs on /tmp, with the kept folders bound back in, then the command; its status,
# or 1 when it left socket files.
inside='
kept=$1
shift
fd=3
for folder in $kept; do
  eval "exec $fd<\"\$folder\"" || exit 125
  fd=$((fd + 1))
done
mount -t tmpfs -o mode=1777 kavo-private-tmp /tmp || exit 125
# mount takes the descriptor'"'"'s link as it is: resolved to a path, it would name the new, empty folder.
fd=3
for folder in $kept; do
  mkdir -p "$folder" && mount --no-canonicalize --bind "/proc/self/fd/$fd" "$folder" || exit 125
  eval "exec $fd<&-"
  fd=$((fd + 1))
done
cd "$PWD" || exit 125
"$@"
status=$?
if [ -n "${KAVO_TEST_RUN_ID:-}" ]; then
  left=$(find /tmp -maxdepth 1 -name "scopium_ipc_*_${KAVO_TEST_RUN_ID}_*" -printf "%f\n" 2>/dev/null)
  if [ -n "$left" ]; then
    echo "with_private_tmp.sh: the command left socket files in its /tmp: $left" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"'

if (($(id -u) == 0)); then
  namespace=(unshare --mount --propagation private)
  as_user=()
else
  # A user namespace in which this user is root may mount; the command then runs as this user again,
  # in a namespace nested in it, so it sees its own user id as a test run elsewhere would.
  namespace=(unshare --user --map-root-user --mount --propagation private)
  as_user=(unshare --user "--map-user=$(id -u)" "--map-group=$(id -g)")
fi
if "${namespace[@]}" sh -c 'mount -t tmpfs kavo-private-tmp /tmp' 2>/dev/null; then
  export KAVO_PRIVATE_TMP=1
  exec "${namespace[@]}" sh -c "$inside" with_private_tmp.sh "${keep[*]}" "${as_user[@]}" "$@"
fi
exec "$@"
