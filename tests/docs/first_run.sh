#!/usr/bin/env bash
# The commands of the README's first run, as a newcomer pastes them after `make demo`: in a
# scratch copy of what make demo leaves (build/bin/ and build/demo/ with the sample udaj), each
# command of the section's code is run in turn, in one shell, with a short --count; the recorder
# must leave its records and the page its page. Only `make` (run by the test's own build) and
# opening a browser are passed over, so a command added to the section is run too.
#
#   first_run.sh README.md BIN_DIR EXAMPLES_DIR
set -euo pipefail
readme=$1
bin=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

section=$(awk '/^## / { on = ($0 == "## A first run in one minute") } on' "$readme")
[[ -n "$section" ]] || { echo "$readme has no section 'A first run in one minute'" >&2; exit 1; }
commands=$(sed -nE 's/^    (.*)/\1/p' <<<"$section" | grep -vE '^(make |xdg-open )' |
  sed -E 's/--count [0-9]+/--count 3/')
grep -q sensorlog <<<"$commands" || { echo "the first run shows no sensorlog command" >&2; exit 1; }
grep -q sensorreport <<<"$commands" || { echo "the first run shows no sensorreport command" >&2; exit 1; }

# What make demo leaves: the programs in build/bin/, the sample calibration in build/demo/.
mkdir -p "$work/build/demo"
ln -s "$(realpath "$bin")" "$work/build/bin"
cp "$examples/udaj" "$work/build/demo/udaj"

echo "running, in a copy of what make demo leaves:"
while IFS= read -r line; do echo "    $line"; done <<<"$commands"
(cd "$work" && env -u SENSORBOX -u SENSORKIT_COUNTING timeout 60 bash -euo pipefail -c "$commands")

csv="$work/build/demo/weather.csv"
[[ -f "$csv" ]] || { echo "the first run left no weather.csv" >&2; exit 1; }
head -n 1 "$csv" | grep -q '^time,port,dsr_count,temperature_c,' ||
  { echo "weather.csv begins with no header: $(head -n 1 "$csv")" >&2; exit 1; }
records=$(tail -n +2 "$csv" | grep -c ',COM1,.*,ok,' || true)
((records == 3)) || { echo "weather.csv holds $records ok records of COM1, not 3:" >&2; cat "$csv" >&2; exit 1; }
grep -q '<svg' "$work/build/demo/weather.html" ||
  { echo "the first run left no page with plots in weather.html" >&2; exit 1; }
echo "the first run recorded $records records and drew their page"
