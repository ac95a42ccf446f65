#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them side by side, one per core, each for a
# bounded time. Each target starts from its seeds in fuzz/seeds/<name> and from those that
# write_fuzz_seeds makes with the tests' fixture builders (written afresh into build-fuzz/seeds).
# A crash, leak, hang or sanitizer report fails the run.
# Usage: scripts/fuzz.sh [SECONDS]
#   SECONDS per target; without it, KESTRUNE_FUZZ_BUDGET seconds (default 120) of wall time are
#   shared out over the rounds that the cores need, at most 60 s and at least 15 s per target.
#   KESTRUNE_FUZZ_JOBS sets how many run at once (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
mkdir -p build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKESTRUNE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRUNE_WERROR="${KESTRUNE_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" > build-fuzz/build.log 2>&1 || { tail -n 80 build-fuzz/build.log; exit 1; }

rm -rf build-fuzz/seeds
build-fuzz/fuzz/write_fuzz_seeds build-fuzz/seeds

shopt -s nullglob
targets=()
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets were built"; exit 1; }

jobs=${KESTRUNE_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le ${#targets[@]} ] || jobs=${#targets[@]}
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
if [ $# -ge 1 ]; then
  seconds=$1
else
  seconds=$(( ${KESTRUNE_FUZZ_BUDGET:-120} / rounds ))
  [ "$seconds" -le 60 ] || seconds=60
  [ "$seconds" -ge 15 ] || seconds=15
fi
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"

# One target: its own corpus folder (new inputs go there), the seeds, its own log. An input that
# runs for a minute is reported as a hang; the outer limit ends a target that stops answering.
fuzz_one() {
  local target=$1 seconds=$2
  local name
  name=$(basename "$target")
  local corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  for seeds in "fuzz/seeds/${name#fuzz_}" "build-fuzz/seeds/${name#fuzz_}"; do
    [ -d "$seeds" ] && dirs+=("$seeds")
  done
  # The still decoder is held to what a thumbnailer may take. Freed blocks that the address
  # sanitizer keeps back (256 MiB by default) would count against that limit as well, so it keeps
  # back less for this target and the limit measures the decoder.
  local rss_limit=2048 asan_options=${ASAN_OPTIONS:-}
  if [ "$name" = fuzz_still_image_decoder ]; then
    rss_limit=512
    asan_options="${asan_options:+$asan_options:}quarantine_size_mb=32"
  fi
  if ASAN_OPTIONS="$asan_options" timeout --kill-after=30 $((seconds + 300)) "$target" -max_total_time="$seconds" -timeout=60 \
      -rss_limit_mb="$rss_limit" -artifact_prefix="build-fuzz/$name-" -print_final_stats=0 "${dirs[@]}" \
      > "build-fuzz/$name.log" 2>&1; then
    echo "$name: $(grep -E '^#[0-9]+' "build-fuzz/$name.log" | tail -n 1)"
  else
    tail -n 60 "build-fuzz/$name.log"
    echo "$name failed"
    return 1
  fi
}
export -f fuzz_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I '{}' bash -c 'fuzz_one "$1" "$2"' fuzz_one '{}' "$seconds" || {
  echo "fuzzing found a problem (inputs that show it: build-fuzz/fuzz_*-crash-*, -leak-*, -timeout-*)"
  exit 1
}
