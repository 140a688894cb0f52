#!/usr/bin/env bash
# Sets up the machine, builds, and starts a frame publisher and a subscriber side by side so that frames
# can be seen arriving. Stop with Ctrl-C.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
bin="$root/build/release/tools"
stream="${KAVO_STREAM_ID:-kavo_display}"

"$bin/kavo-frame-pub" --stream "$stream" --width 1920 --height 1080 --fps 25 &
pub=$!
trap 'kill $pub 2>/dev/null || true' EXIT INT TERM
"$bin/kavo-frame-sub" --stream "$stream" ${KAVO_RUN_SECONDS:+--seconds "$KAVO_RUN_SECONDS"}
