#!/bin/sh
# Builds the door optimised and runs the benchmark:
#   bench/run.sh [BUILD_DIR] [kovarn_bench arguments: --repeat N, --no-10x, --work DIR]
# BUILD_DIR defaults to build-bench/ in the checkout.
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build-bench"
case "${1:-}" in
  ''|-*) ;;
  *) build_dir=$1; shift ;;
esac
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j8 --target kovarn_bench
exec "$build_dir/kovarn_bench" "$@"
