#!/usr/bin/env bash
# Compiles on its own, through the compiler's checks but without code generation, every source file
# that a unity batch puts after another file: only such a file can build because a header it uses came
# from a file before it, and a build without batches (-DKAVO_UNITY_BUILD=OFF) would then fail on it,
# with the compiler's message here. The first file of a batch, and a file outside any batch, is compiled
# on its own by every build already. The configure is one of its own (build/each_file), with the
# batches every preset makes, so no preset's build changes.
# KAVO_COMPILE_JOBS: how many files at once (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/each_file"
cmake -S "$root" -B "$build" -G Ninja -DKAVO_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 >/dev/null
python3 - "$build/compile_commands.json" "${KAVO_COMPILE_JOBS:-$(nproc)}" <<'PY'
import concurrent.futures
import json
import re
import shlex
import subprocess
import sys

entries = json.load(open(sys.argv[1]))
include_line = re.compile(r'^#include "(.+)"$')


def later_files_of_batches(entries):
    # A batch is a generated source of #include lines, one per file, compiled with its target's command;
    # each file after the first gets that command with the batch swapped for the file.
    for entry in entries:
        if "/Unity/unity_" not in entry["file"]:
            continue
        with open(entry["file"]) as batch:
            files = [m.group(1) for m in map(include_line.match, batch.read().splitlines()) if m]
        words = shlex.split(entry["command"])
        if words.count(entry["file"]) != 1:
            sys.exit(f"cannot find the batch {entry['file']} in its command")
        for path in files[1:]:
            yield path, entry["directory"], [path if word == entry["file"] else word for word in words]


def syntax_only(job):
    # The batch's command, with its output and dependency files swapped for -fsyntax-only.
    path, directory, words = job
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MT", "-MF"):
            skip = True
        elif word not in ("-MD", "-MMD"):
            kept.append(word)
    ran = subprocess.run(kept + ["-fsyntax-only"], cwd=directory, capture_output=True, text=True)
    return path, ran.returncode, ran.stdout + ran.stderr


jobs = list(later_files_of_batches(entries))
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=int(sys.argv[2])) as pool:
    for path, code, output in pool.map(syntax_only, jobs):
        if code != 0:
            failed += 1
            print(f"=== {path} does not compile on its own:\n{output}", flush=True)
print(f"{len(jobs)} files that follow another in a batch compiled on their own, {failed} failed")
sys.exit(1 if failed else 0)
PY
