#!/usr/bin/env bash
# Runs every bench in BENCH_DIR one after the other, keeps going when one
# fails, keeps the full output in LOG and prints at the end one table of
# the speed targets, gathered from the `table-row | ROW | TARGET | FIGURE |
# met|missed` lines the benches print (bench/table_row.h). A bench that
# fails or runs past its time becomes a "missed" row with the reason.
#
#   bench/run_benches.sh BENCH_DIR LOG [SECONDS_PER_BENCH]
set -u

bench_dir=${1:?usage: run_benches.sh BENCH_DIR LOG [SECONDS_PER_BENCH]}
log=${2:?usage: run_benches.sh BENCH_DIR LOG [SECONDS_PER_BENCH]}
limit=${3:-1200}

mkdir -p "$(dirname "$log")"
: >"$log"
rows=$(mktemp)
out=$(mktemp)
trap 'rm -f "$rows" "$out"' EXIT

ran=0
for bench in "$bench_dir"/*; do
    [ -f "$bench" ] && [ -x "$bench" ] || continue
    name=$(basename "$bench")
    ran=$((ran + 1))
    echo "== $name" | tee -a "$log"
    start=$(date +%s)
    timeout --kill-after=10 "$limit" "$bench" >"$out" 2>&1
    rc=$?
    seconds=$(($(date +%s) - start))
    cat "$out" >>"$log"
    grep -a '^table-row | ' "$out" >>"$rows"
    if [ "$rc" -eq 0 ]; then
        echo "   ok in ${seconds} s" | tee -a "$log"
        continue
    fi
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        reason="ran past ${limit} s"
    else
        # The bench's last line that is not a table row says why, mostly.
        last=$(grep -av '^table-row | ' "$out" | grep -av '^[[:space:]]*$' | tail -n 1 | tr '|' '/' | cut -c 1-100)
        reason="failed (exit $rc)${last:+: $last}"
    fi
    echo "   FAILED in ${seconds} s: $reason" | tee -a "$log"
    echo "table-row | $name | runs to the end | $reason | missed" >>"$rows"
done

if [ "$ran" -eq 0 ]; then
    echo "no bench found in $bench_dir" | tee -a "$log"
    exit 1
fi

# The table: rows in the order the benches printed them. A row's own text
# may hold '|' (a format string), so fields are split at ' | ' only.
{
    echo
    echo "Speed targets (full output: $log)"
    awk '
        # Widths in characters, not bytes: a row may hold UTF-8 ("→").
        function width(s,   t) { t = s; return length(s) - gsub(/[\200-\277]/, "", t) }
        function pad(s, n,   out, i) { out = s; for (i = width(s); i < n; ++i) out = out " "; return out }
        function line(a, b, c, d) { print pad(a, wr) "  " pad(b, wt) "  " pad(c, wf) "  " d }
        {
            n = 0; text = $0
            while ((i = index(text, " | ")) > 0) { f[++n] = substr(text, 1, i - 1); text = substr(text, i + 3) }
            f[++n] = text
            # table-row, row, target, figure, verdict; extra separators belong to the row.
            if (n < 5) next
            row = f[2]; for (k = 3; k <= n - 3; ++k) row = row " | " f[k]
            count++; R[count] = row; T[count] = f[n - 2]; F[count] = f[n - 1]; V[count] = f[n]
            if (width(row) > wr) wr = width(row)
            if (width(f[n - 2]) > wt) wt = width(f[n - 2])
            if (width(f[n - 1]) > wf) wf = width(f[n - 1])
            if (f[n] == "met") met++
        }
        END {
            if (wr < 3) wr = 3; if (wt < 6) wt = 6; if (wf < 6) wf = 6
            line("row", "target", "figure", "verdict")
            for (k = 1; k <= count; ++k) line(R[k], T[k], F[k], V[k])
            printf "%d rows, %d met, %d missed\n", count, met, count - met
        }' "$rows"
} | tee -a "$log"
exit 0
