#!/bin/sh
# Builds the door optimised in build-bench/ (or $1) and runs the benchmark; further arguments
# go to kovarn_bench (--repeat N, --no-10x, --work DIR).
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-bench"}
[ $# -gt 0 ] && shift
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j8 --target kovarn_bench
exec "$build_dir/kovarn_bench" "$@"
