#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a set time each.
#   fuzz/run.sh [SECONDS] [TARGET...]   (default 60 s, every target)
# Seeds come from fuzz/corpus/TARGET/ (and fuzz/corpus/TARGET.dict when
# there is one); what the fuzzer finds goes to build/fuzz/corpus/TARGET/, and
# crashes to build/fuzz/findings/. The status is non-zero when a target
# found a fault.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build/fuzz"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/*; do
    [ -f "$f" ] && [ -x "$f" ] && targets+=("$(basename "$f")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $build/fuzz (build the fuzz preset first)" >&2
  exit 1
fi

mkdir -p "$build/findings"
failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work" "$here/corpus/$t"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/$t-")
  [ -f "$here/corpus/$t.dict" ] && args+=(-dict="$here/corpus/$t.dict")
  echo "== $t: $seconds s"
  if ! "$build/fuzz/$t" "${args[@]}" "$work" "$here/corpus/$t" >"$build/$t.log" 2>&1; then
    echo "fuzz: $t found a fault; see $build/$t.log and $build/findings/" >&2
    failed=1
  fi
  grep -E "DONE|^Done [0-9]+ runs" "$build/$t.log" | tail -2
done
exit $failed
