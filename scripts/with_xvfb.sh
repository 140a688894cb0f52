#!/usr/bin/env bash
# Runs a command with an X display: the current one when DISPLAY is set, else a private Xvfb server
# started for the command and stopped after it. --private starts one even when DISPLAY is set: every
# x11-labelled test process gets a display of its own, so tests running side by side never see each
# other's windows, focus or screen-saver state.
#   with_xvfb.sh [--private] [--size WIDTHxHEIGHT] command...   (default size 1280x720)
set -euo pipefail
size=1280x720
private=0
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --private) private=1; shift ;;
    *) echo "with_xvfb.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ ! "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "with_xvfb.sh: the size is WIDTHxHEIGHT, not '$size'" >&2
  exit 2
fi
if { [[ -n "${DISPLAY:-}" ]] && ((private == 0)); } || ! command -v Xvfb >/dev/null; then
  exec "$@"
fi
fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
# -displayfd lets the server pick a free display number and tell us once it accepts connections.
# -noreset: without it the server resets whenever its last client leaves, and a program that opens the
# display again at that moment (a second window in one test process) is refused.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo_dir/display" 2>/dev/null &
xvfb=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$number"
set +e
"$@"
status=$?
exit "$status"
