# Paired timings for the benchmark scripts, sourced by them: `pair` runs
# the commands in the arrays A and B once untimed, then `rounds` times in
# alternating order, and prints the medians of each and of the pairs'
# ratios. Figures only, never a timed test.

# Wall seconds of a command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair NAME_A NAME_B: the commands in the arrays A and B, alternately.
pair() {
  local a_times=() b_times=() ratios=() a b r
  seconds "${A[@]}" >/dev/null
  seconds "${B[@]}" >/dev/null
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then
      a=$(seconds "${A[@]}"); b=$(seconds "${B[@]}")
    else
      b=$(seconds "${B[@]}"); a=$(seconds "${A[@]}")
    fi
    a_times+=("$a") b_times+=("$b") ratios+=("$(echo "$a / $b" | bc -l)")
  done
  printf '  %-44s %8.3f s\n' "$1" "$(printf '%s\n' "${a_times[@]}" | median)"
  printf '  %-44s %8.3f s\n' "$2" "$(printf '%s\n' "${b_times[@]}" | median)"
  printf '  ratio (median of the pairs)                  %8.3f\n' \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}
