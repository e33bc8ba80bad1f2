#!/usr/bin/env bash
# Configures and builds one preset with its output in a log: nothing is
# printed when nothing had to be built; what was built is listed (make's
# folder chatter left out); on failure the end of the log is shown and the
# log named.
#   quiet_build.sh PRESET LOG JOBS
set -uo pipefail
preset=$1 log=$2 jobs=$3
mkdir -p "$(dirname "$log")"
# The outer make's flags would make the inner one print every folder.
unset MAKEFLAGS MFLAGS MAKELEVEL
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
  grep -v -E "^g?make(\[[0-9]+\])?: (Entering|Leaving) directory" "$log" | tail -n 40
  echo "The build failed; its whole output is in $log"
  exit 1
fi
# CMake's progress lines: "[ 42%] Building CXX object ...", "Linking ...",
# and custom steps' comments.
built=$(grep -E "^\[ *[0-9]+%\] [A-Z]" "$log" | grep -v -E "Built target" || true)
if [ -n "$built" ]; then
  printf '%s\n' "$built"
  echo "Built (the whole output is in $log)."
fi
