#!/usr/bin/env bash
# Runs a command with an X display: the current one when DISPLAY is set, else a private Xvfb server
# started for the command and stopped after it. Tests labelled x11 need it.
set -euo pipefail
if [[ -n "${DISPLAY:-}" ]] || ! command -v Xvfb >/dev/null; then
  exec "$@"
fi
fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
# -displayfd lets the server pick a free display number and tell us once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
xvfb=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$number"
set +e
"$@"
status=$?
exit "$status"
