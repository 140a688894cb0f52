#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: the release build runs the whole suite, the
# sanitizer builds (address + undefined, thread) run the unit-labelled tests again, and the address
# build also the gl_asan-labelled GPU road, the ofx_asan-labelled plug-in road and the e2e_asan-labelled
# ends of the display program.
# KAVO_TEST_SANITIZERS=0 skips the sanitizer builds for a quick local round.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS=0
"$root/scripts/setup.sh"
cd "$root"

# Stream ids of the tests carry this run's name, so the socket files a run leaves in /tmp can be told from
# those of other runs on the same machine (the socket path is fixed by the frame link's peers).
export KAVO_TEST_RUN_ID="${KAVO_TEST_RUN_ID:-run$$}"
socket_files_of_this_run() {
  find /tmp -maxdepth 1 -name "scopium_ipc_*_${KAVO_TEST_RUN_ID}_*" -printf '%f\n' 2>/dev/null | sort
}
sockets_before="$(socket_files_of_this_run)"

# The time of each stage, printed when the script ends, whether it passed or not, so a slow stage shows in
# every CI log.
stage_times=()
stage_started=0
stage_name=""
begin_stage() {
  end_stage
  stage_name="$1"
  stage_started=$SECONDS
  echo "=== $stage_name"
}
# time_line <name> <seconds>
time_line() { printf '%-40s %4d:%02d' "$1" $(($2 / 60)) $(($2 % 60)); }
end_stage() {
  [[ -n "$stage_name" ]] || return 0
  stage_times+=("$(time_line "$stage_name" $((SECONDS - stage_started)))")
  stage_name=""
}
print_stage_times() {
  end_stage
  ((${#stage_times[@]})) || return 0
  echo "=== stage times (min:s)"
  printf '%s\n' "${stage_times[@]}"
  time_line "all" "$SECONDS"
  echo
}

# The tests that skipped themselves (a prerequisite missing outside CI, a case a sanitizer build leaves
# out), one "<test>\t<why>" line each, from every ctest stage's log: each test case gtest reports
# skipped, whether ctest ran it alone or with the rest of its program. Counted by reason when the script
# ends, so a skip never passes unseen in the summary.
skipped_tests=()
note_skipped_tests() {
  local log="$root/build/$1/Testing/Temporary/LastTest.log"
  [[ -f "$log" ]] || return 0
  local line
  while IFS= read -r line; do skipped_tests+=("$line"); done < <(awk '
    /^[0-9]+\/[0-9]+ Test: / { why = ""; next }
    take_why { why = $0; take_why = 0; next }
    /: Skipped$/ { take_why = 1; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      printf "%s\t%s\n", $4, (why == "" ? "(no reason given)" : why); why = ""
    }
  ' "$log")
}
print_skipped_tests() {
  ((${#skipped_tests[@]})) || return 0
  echo "=== ${#skipped_tests[@]} tests skipped (ctest lists them as not run), by reason:"
  printf '%s\n' "${skipped_tests[@]}" | cut -f2 | sort | uniq -c | sort -rn
}
# A check that runs beside a stage (its process group), stopped with the script.
background_pid=""
trap '[[ -z "$background_pid" ]] || kill -- "-$background_pid" 2>/dev/null || true; print_stage_times; print_skipped_tests' EXIT

# build_preset <preset> <what to build: all, or targets separated by spaces>
build_preset() {
  local preset="$1" what="$2"
  begin_stage "$preset: build $what"
  if [[ "$what" == all ]]; then
    "$root/scripts/build.sh" "$preset"
  else
    local targets
    read -r -a targets <<<"$what"
    "$root/scripts/build.sh" "$preset" "${targets[@]}"
  fi
  end_stage
}

# test_preset <preset> <what was built> [ctest arguments...]
test_preset() {
  local preset="$1" what="$2"
  shift 2
  begin_stage "$preset: test $what $*"
  local status=0
  "$root/scripts/with_xvfb.sh" ctest --preset "$preset" -j"$(nproc)" --timeout 300 "$@" || status=$?
  note_skipped_tests "$preset"
  end_stage
  return "$status"
}

run_preset() {
  build_preset "$1" "$2"
  test_preset "$@"
}

build_preset release all
# Every file compiles on its own (a build with -DKAVO_UNITY_BUILD=OFF), so an include that only a unity
# batch supplies fails here rather than in someone's build without batches. That check is compiling
# alone, and the release tests mostly wait (on windows, sockets, child processes and sound): it runs
# beside them at the lowest priority, on the processor time they leave. To the tests it is a busier
# machine, which they are made to stand.
each_file_log="$root/build/each_file.log"
mkdir -p "$root/build"
each_file_started=$SECONDS
# A session of its own, so that an early end takes its compilers with it.
setsid nice -n 19 "$root/scripts/compile_each_file.sh" >"$each_file_log" 2>&1 &
background_pid=$!
test_preset release all
begin_stage "each file alone: compile (the rest after the tests)"
each_file_status=0
wait "$background_pid" || each_file_status=$?
background_pid=""
cat "$each_file_log"
end_stage
stage_times+=("$(time_line "each file alone: from start to end" $((SECONDS - each_file_started)))")
((each_file_status == 0)) || exit "$each_file_status"
if [[ "${KAVO_TEST_SANITIZERS:-1}" != "0" ]]; then
  # Under the address and undefined-behaviour sanitizers, in one build and one ctest run: the unit
  # tests; the whole GPU road once on headless EGL; the OpenFX plug-in's lifecycle and publication in the
  # test host, bundle included, and the bundle in each of the strict host's modes; KavoDisplay and the
  # test host as processes, the way a user ends the display (its close button, SIGTERM), each of which
  # must end with no error and no leak reported.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_preset asan \
    "kavo_unit_tests kavo_tests_system_road kavo_ofx_asan_tests kavo_tests_e2e_exit" -L '^(unit|gl_asan|ofx_asan|e2e_asan)$'
  TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" run_preset tsan kavo_unit_tests -L unit
fi

# Every publisher and test peer removes the socket file it bound.
left_behind="$(comm -13 <(echo "$sockets_before") <(socket_files_of_this_run) | sed '/^$/d')"
if [[ -n "$left_behind" ]]; then
  echo "=== the tests left socket files in /tmp:" >&2
  echo "$left_behind" >&2
  exit 1
fi
