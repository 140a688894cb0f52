#!/usr/bin/env bash
# Sets up the machine, builds and starts KavoDisplay fed by the plug-in, as a colourist runs it:
# kavo-ofx-host loads the built KavoDisplayConnect bundle and renders a moving 10-bit clip (1920x1080 at
# 25 fps) through it, the plug-in publishes it on its stream "kavo_display", and KavoDisplay connects by
# itself and shows it. No host is started when something serves the stream already.
#   run.sh         KavoDisplay with the plug-in feeding it
#   run.sh --app   KavoDisplay alone: its start screen, and test patterns from Developer > Tester
#   --install-plugin  lets KavoDisplay's start copy the plug-in into /usr/OFX/Plugins as an installed
#                  KavoDisplay does (through pkexec when that folder is not the user's); without it the
#                  run leaves the machine's plug-in folder alone (KAVO_PLUGIN_UPDATE_AT_START=0)
# Without a display it runs under a private 1920x1080 Xvfb, shows the first picture (with --app: the
# first frame of its window) for KAVO_RUN_SECONDS (10 unless set), however long a busy machine takes to
# get there (a start that gets no picture within KAVO_RUN_READY_SECONDS, 120 unless set, fails the run),
# and leaves a screenshot of its window in build/kavodisplay.png. With a display it runs until the
# window is closed (or KAVO_RUN_SECONDS pass). Ctrl-C closes it in order. The host and KavoDisplay both
# end on SIGTERM and are waited for.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app_only=0
install_plugin=0
for arg in "$@"; do
  case "$arg" in
    --app) app_only=1 ;;
    --install-plugin) install_plugin=1 ;;
    *) echo "run: unknown option $arg (run.sh [--app] [--install-plugin])" >&2; exit 2 ;;
  esac
done
if [[ "${KAVO_RUN_UNDER_XVFB:-}" != 1 ]]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" release
fi
if [[ -z "${DISPLAY:-}" && "${KAVO_RUN_UNDER_XVFB:-}" != 1 ]]; then
  export KAVO_RUN_UNDER_XVFB=1 KAVO_RUN_SECONDS="${KAVO_RUN_SECONDS:-10}" KAVO_RUN_SCREENSHOT=1
  exec "$root/scripts/with_xvfb.sh" --size 1920x1080 "$root/scripts/run.sh" "$@"
fi

build="$root/build/release"
# The plug-in always publishes on this stream, and KavoDisplay's test-pattern source too.
stream=kavo_display
screenshot="$root/build/kavodisplay.png"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# The run keeps its data folder (settings, logs, UI layout; the plug-in's ofx.log and its render mode in
# config.ini too) under build/, so the user's own config.ini is only read: the run's copy starts from it
# when it exists. KavoDisplay connects by itself at start to connect_id when autoconnect2 is set; with
# --app it does not, and its Developer menu (show_tester) opens the Tester. The run's keys go above
# everything else, as a key below a [section] belongs to that section.
user_config="${XDG_DATA_HOME:-$HOME/.local/share}/KavoDisplay/config.ini"
export XDG_DATA_HOME="$root/build/run_data"
config="$XDG_DATA_HOME/KavoDisplay/config.ini"
mkdir -p "$(dirname "$config")"
seed=/dev/null
if [[ -f "$user_config" && -r "$user_config" ]]; then seed="$user_config"; fi
if ((app_only)); then
  run_keys="autoconnect2=false\nconnect_id=$stream\nshow_tester=true\n"
else
  run_keys="autoconnect2=true\nconnect_id=$stream\n"
fi
{
  printf '%b' "$run_keys"
  sed '1s/^\xEF\xBB\xBF//' "$seed" | awk '
    { line = $0; sub(/^[ \t\r]+/, "", line) }
    line ~ /^\[/ { in_section = 1 }
    !in_section && line !~ /^[;#]/ {
      key = line
      sub(/[ \t\r]*=.*$/, "", key)
      if (key == "autoconnect2" || key == "connect_id" || key == "show_tester") next
    }
    { print }'
} >"$config.run"
mv "$config.run" "$config"

# A publisher already serves the stream when its socket accepts a connection.
served() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError:
    sys.exit(1)' "/tmp/scopium_ipc_$stream" 2>/dev/null
}
if ((!app_only)); then
  if served; then
    echo "run: the stream '$stream' is served already"
  else
    # The host's own lines are shown; the plug-in's log lines, one per frame, stay in its log file.
    # The log exists before the follower below opens it: the host's shell may not have made it yet.
    host_log="$XDG_DATA_HOME/kavo-ofx-host.log"
    : >"$host_log"
    "$build/tools/kavo-ofx-host" --bundle "$build/OFX/bundle/KavoDisplayConnect.ofx.bundle" \
      --host-name DaVinciResolve --size 1920x1080 --fps 25 --pattern bars --depth 10 >>"$host_log" 2>&1 &
    host=$!
    pids+=("$host")
    echo "run: kavo-ofx-host renders through the plug-in (its output in $host_log)"
    tail -n +1 -f --pid="$host" "$host_log" | grep --line-buffered '^kavo-ofx-host' &
    host_follower=$!
    pids+=("$host_follower")
  fi
fi

# A runtime folder of the run's own: a KavoDisplay the user runs already holds its single-instance
# socket in the user's, and would otherwise be handed this launch instead of a second window. Sound
# still comes from the user's PulseAudio server, whose socket is in the user's runtime folder.
user_runtime="${XDG_RUNTIME_DIR:-}"
if [[ -z "${PULSE_SERVER:-}" && -n "$user_runtime" && -S "$user_runtime/pulse/native" ]]; then
  export PULSE_SERVER="unix:$user_runtime/pulse/native"
fi
export XDG_RUNTIME_DIR="$root/build/run_runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"

# The machine-wide plug-in folder is the user's setup too: KavoDisplay's start copies its bundle there
# only when asked.
if ((install_plugin)); then
  unset KAVO_PLUGIN_UPDATE_AT_START
else
  export KAVO_PLUGIN_UPDATE_AT_START=0
fi

# What tells that the window shows what it should: the first picture received, or with --app the first
# frame drawn.
if ((app_only)); then ready_line="kavo::system::init_deferred complete"; else ready_line="Preview ready"; fi
if [[ "${KAVO_RUN_SCREENSHOT:-}" == 1 ]]; then
  # Its output is kept to tell when the window is ready, and shown as it comes.
  app_log="$(mktemp)"
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -f "$app_log"' EXIT
  "$build/KavoDisplay/KavoDisplay" >"$app_log" 2>&1 &
  app=$!
  tail -n +1 -f --pid="$app" "$app_log" &
  follower=$!
  pids+=("$follower")
else
  "$build/KavoDisplay/KavoDisplay" &
  app=$!
fi
pids+=("$app")
# Ctrl-C in this terminal reaches KavoDisplay and the host too; the script waits for their orderly close.
trap 'kill -INT "$app" 2>/dev/null || true' INT
trap 'kill -TERM "$app" 2>/dev/null || true' TERM

no_picture=0
if [[ -n "${KAVO_RUN_SECONDS:-}" ]]; then
  if [[ "${KAVO_RUN_SCREENSHOT:-}" == 1 ]]; then
    # The seconds count from the first picture; a start that never gets one gives up after 2 minutes
    # (KAVO_RUN_READY_SECONDS) and the run fails.
    ready_by=$((SECONDS + ${KAVO_RUN_READY_SECONDS:-120}))
    until grep -q "$ready_line" "$app_log" || ((SECONDS >= ready_by)) || ! kill -0 "$app" 2>/dev/null; do
      sleep 0.2
    done
    if ! grep -q "$ready_line" "$app_log" && kill -0 "$app" 2>/dev/null; then
      echo "run: KavoDisplay showed no picture within ${KAVO_RUN_READY_SECONDS:-120} s" >&2
      no_picture=1
      KAVO_RUN_SECONDS=0
    fi
  fi
  end=$((SECONDS + KAVO_RUN_SECONDS))
  while ((SECONDS < end)) && kill -0 "$app" 2>/dev/null; do sleep 0.2; done
  if [[ "${KAVO_RUN_SCREENSHOT:-}" == 1 ]] && ((!no_picture)) && kill -0 "$app" 2>/dev/null; then
    window="$(xdotool search --onlyvisible --name '^Kavo Display ' | head -n 1 || true)"
    if [[ -n "$window" ]]; then
      xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot"
      echo "run: screenshot $screenshot"
    else
      echo "run: no KavoDisplay window to take a screenshot of" >&2
    fi
  fi
  kill -TERM "$app" 2>/dev/null || true
fi

# Waits for process $1, also when a trapped signal interrupts the wait; its exit status in $waited.
wait_for() {
  set +e
  wait "$1"
  waited=$?
  while ((waited > 128)) && kill -0 "$1" 2>/dev/null; do
    wait "$1"
    waited=$?
  done
  set -e
}
wait_for "$app"
status=$waited
[[ -z "${follower:-}" ]] || wait "$follower" 2>/dev/null || true  # the rest of KavoDisplay's output
echo "run: KavoDisplay exited with $status"
host_status=0
if [[ -n "${host:-}" ]]; then
  # The host renders until it is told to stop, also when KavoDisplay's window was closed.
  kill -TERM "$host" 2>/dev/null || true
  wait_for "$host"
  host_status=$waited
  wait "$host_follower" 2>/dev/null || true
  echo "run: kavo-ofx-host exited with $host_status"
fi
((status != 0)) || ((!no_picture)) || exit 1
((status != 0)) || ((host_status == 0)) || exit 1
exit "$status"
