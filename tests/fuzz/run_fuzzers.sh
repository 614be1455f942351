#!/bin/sh
# Builds every fuzz target with clang in BUILD_DIR and runs each for SECONDS (default 10) on a
# copy of its starting corpus, so the corpus in the tree stays as it is. Exits non-zero when a
# target finds a crash; the crashing input is kept in BUILD_DIR/fuzz-artifacts/.
#
# Usage: tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build_dir=$1
seconds=${2:-10}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DKIT_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DKIT_BENCH=OFF
cmake --build "$build_dir" --target kit_fuzzers

artifacts=$build_dir/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
tab=$(printf '\t')
while IFS=$tab read -r name binary corpus; do
  echo "== $name: ${seconds} s"
  mkdir "$work/$name"
  cp -R "$corpus/." "$work/$name"
  if ! "$binary" -max_total_time="$seconds" -artifact_prefix="$artifacts/$name-" \
    "$work/$name" </dev/null; then
    echo "== $name FAILED; input kept under $artifacts" >&2
    failed=1
  fi
done <"$build_dir/tests/fuzz/fuzz_targets.txt"
exit $failed
