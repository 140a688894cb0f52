#!/usr/bin/env bash
# Compiles every source file of the tree on its own, as a build without unity batches
# (-DKAVO_UNITY_BUILD=OFF) does, through the compiler's checks but without code generation: a file that
# compiles only inside a batch, because a header it uses comes from a file before it, fails here with the
# compiler's message. The configure is one of its own (build/each_file), so no preset's build changes.
# KAVO_COMPILE_JOBS: how many files at once (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/each_file"
cmake -S "$root" -B "$build" -G Ninja -DKAVO_UNITY_BUILD=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 >/dev/null
python3 - "$build/compile_commands.json" "${KAVO_COMPILE_JOBS:-$(nproc)}" <<'PY'
import concurrent.futures
import json
import shlex
import subprocess
import sys

entries = json.load(open(sys.argv[1]))


def syntax_only(entry):
    # The build's own command, with its output and dependency files swapped for -fsyntax-only.
    words = shlex.split(entry["command"])
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MT", "-MF"):
            skip = True
        elif word not in ("-MD", "-MMD"):
            kept.append(word)
    ran = subprocess.run(kept + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], ran.returncode, ran.stdout + ran.stderr


failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=int(sys.argv[2])) as pool:
    for path, code, output in pool.map(syntax_only, entries):
        if code != 0:
            failed += 1
            print(f"=== {path} does not compile on its own:\n{output}", flush=True)
print(f"{len(entries)} files compiled on their own, {failed} failed")
sys.exit(1 if failed else 0)
PY
