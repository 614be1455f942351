#!/usr/bin/env bash
# Every `make TARGET` that the README shows is a target of the Makefile.
#
#   make_targets.sh README.md Makefile
set -euo pipefail
readme=$1
makefile=$2
shown=$(grep -oE '(`|^    |sudo )make [a-z][a-z-]*' "$readme" | sed -E 's/.*make //' | sort -u)
[[ -n "$shown" ]] || { echo "$readme shows no make command" >&2; exit 1; }
missing=0
for target in $shown; do
  grep -qE "^$target:" "$makefile" || { echo "$readme shows 'make $target', which $makefile lacks" >&2; missing=1; }
done
((missing == 0)) || exit 1
echo "the Makefile has every target the README shows: $(paste -sd ' ' <<<"$shown")"
