#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: the release build runs the whole suite, the
# sanitizer builds (address + undefined, thread) run the unit-labelled tests again.
# KAVO_TEST_SANITIZERS=0 skips the sanitizer builds for a quick local round.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cd "$root"

run_preset() {
  local preset="$1"; shift
  echo "=== $preset: build"
  "$root/scripts/build.sh" "$preset"
  echo "=== $preset: test"
  "$root/scripts/with_xvfb.sh" ctest --preset "$preset" -j"$(nproc)" --timeout 300 "$@"
}

run_preset release
if [[ "${KAVO_TEST_SANITIZERS:-1}" != "0" ]]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_preset asan -L unit
  TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" run_preset tsan -L unit
fi
