#!/usr/bin/env bash
# Sets up the machine, builds and starts KavoDisplay, with kavo-frame-pub publishing a moving test
# pattern beside it unless something serves the stream already; KavoDisplay connects to it by itself.
# Without a display it runs under a private 1920x1080 Xvfb, shows the first picture for
# KAVO_RUN_SECONDS (10 unless set), however long a busy machine takes to get there (a start that gets no
# picture within KAVO_RUN_READY_SECONDS, 120 unless set, fails the run), and leaves a
# screenshot of its window in build/kavodisplay.png. With a display it runs until the
# window is closed (or KAVO_RUN_SECONDS pass). Ctrl-C closes it in order.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${KAVO_RUN_UNDER_XVFB:-}" != 1 ]]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" release
fi
if [[ -z "${DISPLAY:-}" && "${KAVO_RUN_UNDER_XVFB:-}" != 1 ]]; then
  export KAVO_RUN_UNDER_XVFB=1 KAVO_RUN_SECONDS="${KAVO_RUN_SECONDS:-10}" KAVO_RUN_SCREENSHOT=1
  exec "$root/scripts/with_xvfb.sh" --size 1920x1080 "$root/scripts/run.sh"
fi

build="$root/build/release"
stream="${KAVO_STREAM_ID:-kavo_display}"
screenshot="$root/build/kavodisplay.png"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# A publisher already serves the stream when its socket accepts a connection.
served() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError:
    sys.exit(1)' "/tmp/scopium_ipc_$stream" 2>/dev/null
}
if served; then
  echo "run: the stream '$stream' is served already"
else
  "$build/tools/kavo-frame-pub" --stream "$stream" --width 1920 --height 1080 --fps 25 &
  pids+=($!)
fi

# KavoDisplay connects by itself at start to config.ini's connect_id when its autoconnect2 is set. The
# run keeps its data folder (settings, log, UI layout) under build/, so the user's own config.ini is
# only read: the run's copy starts from it when it exists, with those two keys set to this stream. They
# go above everything else, as a key below a [section] belongs to that section.
user_config="${XDG_DATA_HOME:-$HOME/.local/share}/KavoDisplay/config.ini"
export XDG_DATA_HOME="$root/build/run_data"
config="$XDG_DATA_HOME/KavoDisplay/config.ini"
mkdir -p "$(dirname "$config")"
seed=/dev/null
if [[ -f "$user_config" && -r "$user_config" ]]; then seed="$user_config"; fi
{
  printf 'autoconnect2=true\nconnect_id=%s\n' "$stream"
  sed '1s/^\xEF\xBB\xBF//' "$seed" | awk '
    { line = $0; sub(/^[ \t\r]+/, "", line) }
    line ~ /^\[/ { in_section = 1 }
    !in_section && line !~ /^[;#]/ {
      key = line
      sub(/[ \t\r]*=.*$/, "", key)
      if (key == "autoconnect2" || key == "connect_id") next
    }
    { print }'
} >"$config.run"
mv "$config.run" "$config"

if [[ "${KAVO_RUN_SCREENSHOT:-}" == 1 ]]; then
  # Its output is kept to tell when the first picture is ready, and shown as it comes.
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
# Ctrl-C in this terminal reaches KavoDisplay too; the script waits for its orderly close.
trap 'kill -INT "$app" 2>/dev/null || true' INT
trap 'kill -TERM "$app" 2>/dev/null || true' TERM

no_picture=0
if [[ -n "${KAVO_RUN_SECONDS:-}" ]]; then
  if [[ "${KAVO_RUN_SCREENSHOT:-}" == 1 ]]; then
    # The seconds count from the first picture; a start that never gets one gives up after 2 minutes
    # (KAVO_RUN_READY_SECONDS) and the run fails.
    ready_by=$((SECONDS + ${KAVO_RUN_READY_SECONDS:-120}))
    until grep -q "Preview ready" "$app_log" || ((SECONDS >= ready_by)) || ! kill -0 "$app" 2>/dev/null; do
      sleep 0.2
    done
    if ! grep -q "Preview ready" "$app_log" && kill -0 "$app" 2>/dev/null; then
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
set +e
wait "$app"
status=$?
while ((status > 128)) && kill -0 "$app" 2>/dev/null; do  # a trapped signal interrupted the wait
  wait "$app"
  status=$?
done
set -e
[[ -z "${follower:-}" ]] || wait "$follower" 2>/dev/null || true  # the rest of KavoDisplay's output
echo "run: KavoDisplay exited with $status"
((status != 0)) || ((!no_picture)) || exit 1
exit "$status"
