#!/usr/bin/env bash
# Soak test: runs station on the simulated PC in a tmux terminal for a given time and samples
# its resident memory, its open file descriptors and the period of its measuring cycle at the
# start and at the end.
#
#   bench/soak.sh [seconds] [path to station]     (defaults: 3600, build/bin/station)
set -euo pipefail

duration=${1:-3600}
station=$(realpath "${2:-build/bin/station}")
examples=$(realpath "$(dirname "$0")/../examples")
work=$(mktemp -d)
session="kit-soak-$$"
cp "$examples/udaj" "$work/udaj"
trap 'tmux -L "$session" kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

# DSR steps through four frequencies, so every cycle shows a new temperature on row 7.
cycles=$((duration / 4 + 100))
steps=$(printf '1050,1100,1150,1200,%.0s' $(seq 1 $((cycles / 4 + 1))))
printf '#!/bin/sh\ncd "%s" && SENSORBOX="dsr=%s cts=11" exec "%s"\n' \
  "$work" "${steps%,}" "$station" >"$work/run"
chmod +x "$work/run"
tmux -L "$session" new-session -d -s "$session" -x 80 -y 25 "$work/run"
sleep 1
tmux -L "$session" send-keys -t "$session" 1
pid=$(pgrep -n -f "^$station\$" || pgrep -n station)

sample() {
  local rss fds
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  fds=$(find "/proc/$pid/fd" -mindepth 1 | wc -l)
  echo "$rss $fds"
}

# The mean time between changes of row 7 over the given number of changes.
cycle_period() {
  local changes=$1 last now count=0 first=""
  last=$(tmux -L "$session" capture-pane -t "$session" -p | sed -n 7p)
  while ((count < changes)); do
    sleep 0.05
    now=$(tmux -L "$session" capture-pane -t "$session" -p | sed -n 7p)
    if [[ "$now" != "$last" ]]; then
      last=$now
      if [[ -z "$first" ]]; then first=$(date +%s.%N); else count=$((count + 1)); fi
    fi
  done
  echo "scale=3; ($(date +%s.%N) - $first) / $changes" | bc
}

until tmux -L "$session" capture-pane -t "$session" -p | sed -n 7p | grep -q TEPLOTA; do sleep 0.1; done
start_period=$(cycle_period 5)
read -r start_rss start_fds < <(sample)
echo "start: rss ${start_rss} kB, ${start_fds} fds, cycle ${start_period} s"
sleep "$duration"
end_period=$(cycle_period 5)
read -r end_rss end_fds < <(sample)
echo "end after ${duration} s: rss ${end_rss} kB, ${end_fds} fds, cycle ${end_period} s"
tmux -L "$session" send-keys -t "$session" q
