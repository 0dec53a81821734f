#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the named ones (default: all) one after the other.
#
#   scripts/fuzz.sh [--smoke | --runs N | --seconds S] [--build-only] [target ...]
#
#   --smoke      a short run of each target (20,000 inputs or 15 s, whichever comes first)
#   --runs N     N inputs per target (default 1,000,000)
#   --seconds S  at most S seconds per target
#
# Each target starts from its committed seeds (fuzz/corpus/<target>/, never written to) and
# those fuzz/<target>.seeds.sh makes, keeps what it finds in build-fuzz/corpus/<target>/,
# and takes extra libFuzzer flags from fuzz/<target>.flags. A crashing input is saved as
# build-fuzz/artifacts/<target>-crash-... and the script fails. Long runs belong in the
# background and niced: nice -n 19 scripts/fuzz.sh --runs 10000000 csv
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=1000000
seconds=0
build_only=0
targets=()
while (($#)); do
  case "$1" in
    --smoke) runs=20000 seconds=15 ;;
    --runs) runs="$2"; shift ;;
    --seconds) seconds="$2"; runs=0; shift ;;
    --build-only) build_only=1 ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
"$root/scripts/setup.sh" --fuzz
build="$root/build-fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" >/dev/null
if ((${#targets[@]} == 0)); then  # every target this tree builds
  mapfile -t targets <"$build/targets.txt"
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
((build_only)) && exit 0

# A huge allocation asked for by an input is the library's failure to handle, not a crash.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "$root/fuzz/corpus/$t" ]] && seeds+=("$root/fuzz/corpus/$t")
  if [[ -f "$root/fuzz/$t.seeds.sh" ]]; then
    rm -rf "$build/seeds/$t" && mkdir -p "$build/seeds/$t"
    bash "$root/fuzz/$t.seeds.sh" "$build/seeds/$t"
    seeds+=("$build/seeds/$t")
  fi
  args=(-runs="$runs" -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 -rss_limit_mb=2048)
  ((seconds > 0)) && args+=(-max_total_time="$seconds")
  [[ -f "$root/fuzz/$t.dict" ]] && args+=(-dict="$root/fuzz/$t.dict")
  [[ -f "$root/fuzz/$t.flags" ]] && read -r -a extra <"$root/fuzz/$t.flags" && args+=("${extra[@]}")
  log="$build/$t.log"
  if "$build/fuzz_$t" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n1)
    echo "fuzz $t: ${execs:-?} executions in ${secs:-?} s, no finding"
  else
    echo "fuzz $t: FINDING (log: $log)" >&2
    grep -E 'ERROR|runtime error|check failed|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
    status=1
  fi
done
exit $status
