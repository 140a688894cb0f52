#!/usr/bin/env bash
# The soak: the whole road from an OpenFX host to the screen, for a long time and under faults, on two
# cores. kavo-ofx-host renders a moving clip through the built KavoDisplayConnect bundle and the built
# KavoDisplay shows it: 10 minutes at 1920x1080 and 2 minutes at 3840x2160, 25 fps, then each fault
# once (the publisher killed, a burst of malformed messages, a .cube rewritten while it loads, the
# PulseAudio server killed, the settings folder made read-only). The report (markdown, on standard
# output and in the work folder's report.md) says for every frame the plug-in published whether it
# was shown or counted as dropped by cause, the latency from render to present per minute, resident
# memory of both processes, the textures and pool buffers the road holds, and how each fault ended.
# Not a test: CI does not run it.
#
#   scripts/soak.sh
#
# Environment: KAVO_SOAK_1080_SECONDS (600), KAVO_SOAK_4K_SECONDS (120), KAVO_SOAK_WARMUP_SECONDS (30),
# KAVO_SOAK_FAULTS (1; 0 leaves the faults out); a scenario of 0 seconds is left out.
# KAVO_SOAK_BUILD_DIR (build/release, as scripts/build.sh release makes it), KAVO_SOAK_DIR (the work
# folder; build/soak/<date and time>).
#
# Everything runs on CPUs 0 and 1 (taskset -c 0,1, LP_NUM_THREADS=2) on a private Xvfb, with a private
# PulseAudio server, data folder and XDG_RUNTIME_DIR. The plug-in always publishes on the fixed socket
# /tmp/scopium_ipc_kavo_display: the soak refuses to start while something serves it (a test run, a
# user's session), and runs in namespaces of its own where it can (a private /tmp, so its socket never
# meets another's; a private network, where the malformed burst's sender on the tcp fallback port
# reaches no other KavoDisplay; mounts, for the read-only folder). Without them the burst is left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$root" && realpath -m "${KAVO_SOAK_BUILD_DIR:-build/release}")"
export KAVO_SOAK_BUILD_DIR="$build"

if [[ "${1:-}" != --inside ]]; then
  for program in "$build/KavoDisplay/KavoDisplay" "$build/tools/kavo-ofx-host" \
                 "$build/OFX/bundle/KavoDisplayConnect.ofx.bundle/Contents/Linux-x86-64/KavoDisplayConnect.ofx"; do
    if [[ ! -e "$program" ]]; then
      echo "soak: $program is missing; build KavoDisplay, KavoDisplayConnect and kavo-ofx-host first" >&2
      exit 2
    fi
  done
  for tool in Xvfb xdotool pulseaudio pactl taskset; do
    command -v "$tool" >/dev/null || { echo "soak: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
  done
  # Held when a connect succeeds: a publisher is serving the stream, and the soak's would take it over.
  if /usr/bin/python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError:
    sys.exit(1)' /tmp/scopium_ipc_kavo_display 2>/dev/null; then
    echo "soak: /tmp/scopium_ipc_kavo_display is being served (a test run or a KavoDisplay session); not starting" >&2
    exit 3
  fi
  work="$(realpath -m "${KAVO_SOAK_DIR:-$root/build/soak/$(date +%Y%m%d-%H%M%S)}")"
  mkdir -p "$work"
  export KAVO_SOAK_DIR="$work"
  echo "soak: work folder $work"
  # Root enters the namespaces directly; a user through a user namespace of their own, where the
  # folders' owner is root and so unhindered by a folder's mode (hence the read-only mount).
  if [[ "$(id -u)" == 0 ]]; then namespaces=(unshare -m -n --propagation private)
  else namespaces=(unshare -r -m -n --propagation private); fi
  if "${namespaces[@]}" true 2>/dev/null; then
    exec "${namespaces[@]}" "$0" --inside namespaced
  fi
  echo "soak: no private namespaces here: the malformed burst is left out" >&2
  exec "$0" --inside shared
fi

work="$KAVO_SOAK_DIR"
if [[ "${2:-}" == namespaced ]]; then
  mount -t tmpfs -o mode=1777 soak_tmp /tmp
  ip link set lo up
  export KAVO_SOAK_PRIVATE_NETWORK=1 KAVO_SOAK_CAN_MOUNT=1
fi
# No session bus or sound server of the user's reaches the soak's processes.
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
set +e
taskset -c 0,1 "$root/scripts/with_xvfb.sh" --private --size 1920x1080 \
  /usr/bin/python3 "$root/scripts/soak/soak_session.py" "$work"
status=$?
set -e
/usr/bin/python3 "$root/scripts/soak/soak_report.py" "$work" || status=1
exit "$status"
