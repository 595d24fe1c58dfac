#!/usr/bin/env bash
# Runs one fuzzer for SECONDS over a working copy of its seeds; a crash, a
# sanitizer report or a hang fails it and leaves the input in ARTIFACTS.
# Usage: run_fuzzer.sh FUZZ_BUILD_DIR NAME SECONDS
set -euo pipefail
build=$1 name=$2 seconds=$3
here=$(cd "$(dirname "$0")" && pwd)
work="$build/corpus/$name"
artifacts="$build/artifacts/$name"
mkdir -p "$work" "$artifacts"
cp -n "$here/corpus/$name"/* "$work"/ 2>/dev/null || true
# A dictionary made by the build (from the code's own tables) or kept here.
dict=()
for candidate in "$build/$name.dict" "$here/$name.dict"; do
  [[ -f "$candidate" ]] && { dict=(-dict="$candidate"); break; }
done
exec "$build/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$work"
