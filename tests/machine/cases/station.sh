# shellcheck shell=bash
# station on a real terminal (a tmux of 80 x 25) on the sensorbox's first port, as the user ada
# in the group dialout: the temperature and the wind of the frequencies set, and status 0 on a key.
# The screen is captured as ada into root's files:
# shellcheck disable=SC2024

guest() {
  install_kit
  usermod -aG dialout ada
  cp udaj /home/ada/udaj
  echo 1080 >/sys/class/tty/ttyBOX0/dsr_hz
  echo 30 >/sys/class/tty/ttyBOX0/cts_hz
  local i
  sudo -u ada tmux new-session -d -s station -x 80 -y 25 \
    "cd /home/ada && SENSORKIT_COM1=/dev/ttyBOX0 station 2>/tmp/station.err; echo \$? >/tmp/station.status; sleep 600"
  sleep 2
  sudo -u ada tmux send-keys -t station 1
  # Two cycles of about 4 s, then a key.
  for i in $(seq 60); do
    sudo -u ada tmux capture-pane -p -t station >"$OUT/screen.txt"
    if grep -q "KM/HODINU" "$OUT/screen.txt"; then break; fi
    sleep 0.5
  done
  sleep 5
  sudo -u ada tmux capture-pane -p -t station >"$OUT/screen.txt"
  sudo -u ada tmux send-keys -t station x
  for i in $(seq 100); do
    [[ -f /tmp/station.status ]] && break
    sleep 0.2
  done
  cp /tmp/station.status /tmp/station.err "$OUT/"
  sudo -u ada tmux kill-server
}

check() {
  local status
  status=$(cat "$OUT/station.status" 2>/dev/null || echo none)
  [[ "$status" == 0 ]] || fail "station: status $status on a key, not 0"
  # 1080 Hz is 8 degrees by the sample udaj, 30 Hz 15 m/s; a gate gives 1079 or 1080, 29 or 30,
  # or a count one further where station says after its end that counts may be off.
  local exact=("7\.90|8\.00" "14\.5|15\.0" "52\.2|54\.0") near=("7\.80|8\.10" "14\.0|15\.5" "50\.4|55\.8")
  local lines=("TEPLOTA JE (%s) stCelsia" "RYCHLOST VETRU JE (%s) M/VTERINU" "TO SE ROVNA (%s) KM/HODINU")
  local i exact_line near_line
  for i in 0 1 2; do
    # shellcheck disable=SC2059
    exact_line=$(printf "${lines[i]}" "${exact[i]}") near_line=$(printf "${lines[i]}" "${near[i]}")
    grep -Eq "^ +$exact_line\$" "$OUT/screen.txt" && continue
    grep -Eq "^ +$near_line\$" "$OUT/screen.txt" && grep -q "may be off" "$OUT/station.err" && continue
    fail "station: no line '$exact_line' on the screen, nor one count off and reported:$(printf '\n%s' "$(cat "$OUT/screen.txt" "$OUT/station.err")")"
  done
}
