# shellcheck shell=bash
# station on a real terminal (a tmux of 80 x 25) on the sensorbox's first port, as the user ada
# in the group dialout: the temperature and the wind of the frequencies set, and status 0 on a key.
# The screen is captured as ada into root's files:
# shellcheck disable=SC2024

guest() {
  install_kit
  usermod -aG dialout ada
  cp udaj /home/ada/udaj
  echo 1080 >/sys/class/tty/ttyS0/dsr_hz
  echo 30 >/sys/class/tty/ttyS0/cts_hz
  echo 0 >/sys/class/tty/ttyS0/late_us
  sudo -u ada tmux new-session -d -s station -x 80 -y 25 \
    "cd /home/ada && station 2>/tmp/station.err; echo \$? >/tmp/station.status; sleep 600"
  sleep 2
  sudo -u ada tmux send-keys -t station 1
  # Two cycles of about 4 s, then a key.
  for _ in $(seq 60); do
    sudo -u ada tmux capture-pane -p -t station >"$OUT/screen.txt"
    if grep -q "KM/HODINU" "$OUT/screen.txt"; then break; fi
    sleep 0.5
  done
  sleep 5
  sudo -u ada tmux capture-pane -p -t station >"$OUT/screen.txt"
  sudo -u ada tmux send-keys -t station x
  for _ in $(seq 100); do
    [[ -f /tmp/station.status ]] && break
    sleep 0.2
  done
  cp /tmp/station.status /tmp/station.err "$OUT/"
  cat /sys/class/tty/ttyS0/late_us >"$OUT/late"
  sudo -u ada tmux kill-server
}

check() {
  local status
  status=$(cat "$OUT/station.status" 2>/dev/null || echo none)
  [[ "$status" == 0 ]] || fail "station: status $status on a key, not 0"
  # 1080 Hz is 8 degrees by the sample udaj (10 a degree from 1000 on), 30 Hz 15 m/s (2 a m/s):
  # each count f x 0.99981 within 1, or further only where station says after its end that
  # counts may be off, and within the windows' error it names (f x 2W for a window off by W us).
  local us
  us=$(sed -n 's/.*windows were off by up to \([0-9]*\) us.*/\1/p' "$OUT/station.err")
  awk -v us="${us:-0}" -v late="$(cat "$OUT/late")" '
    function held(name, count, hz) {
      off = count - hz * 0.99981; if (off < 0) off = -off
      if (off <= 1) return 1
      if (us > 0 && off <= 1 + hz * 2 * us / 1e6) return 1
      print "station: " name " shows a count of " count ", set " hz " Hz, its windows off by up to " us " us (late_us " late ")"
      return 1
    }
    /TEPLOTA JE .* stCelsia/ { seen++; held("the temperature", 1000 + $3 * 10, 1080) }
    /RYCHLOST VETRU JE .* M\/VTERINU/ { seen++; held("the wind", $4 * 2, 30) }
    /TO SE ROVNA .* KM\/HODINU/ { seen++; held("the wind in km/h", $4 / 3.6 * 2, 30) }
    END { if (seen != 3) print "station: not the three lines of values on the screen" }
  ' "$OUT/screen.txt" >"$OUT/screen-problems.txt"
  while read -r problem; do fail "$problem"; done <"$OUT/screen-problems.txt"
}
