#!/bin/sh
# Runs the engine benchmark and the peak-memory walk. Usage: bench/engine/run.sh [BUILD_DIR]
# The 1,000,000-record CONTACT.DB is made once in $KELSOM_BENCH_DIR (default /tmp/kelsom-bench-engine).
set -e
build=${1:-build}
"$build/bin/bench_engine" --benchmark_counters_tabular=true
"$build/bin/engine_walk_peak" "${KELSOM_BENCH_RECORDS:-1000000}"
