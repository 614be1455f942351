# shellcheck shell=bash
# The package on systemd: dpkg -i with its maintainer scripts, the README's service steps, the
# Prometheus and MQTT drop-ins, the page's timer, a restart after kill -9, a refused setting
# that is not restarted, the units' exposure, the devices it may open, dpkg -r and --purge. The
# service's COM1 and COM2 are the sensorbox's first two ports, ttyS0 and ttyS1, as the unit
# gives them, with nothing of the lab's added to the unit.

# Waits up to $2 s for the command $1 (a string) to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2 * 5; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.2
  done
  echo "not within $2 s: $1" >&2
  return 1
}

main_pid() { systemctl show -p MainPID --value sensorlog@1; }

# The settings of instance N: SENSORLOG_OPTIONS, and a device other than the port's own.
set_options() {
  printf 'SENSORLOG_OPTIONS="%s"\n%s\n' "$2" "${3:+SENSORKIT_COM$1=$3}" >"/etc/sensorkit/sensorlog@$1.env"
}

guest() {
  run install dpkg -i /lab/debs/sensorkit_*.deb
  modprobe sensorbox
  udevadm settle
  echo 1000 >/sys/class/tty/ttyS0/dsr_hz
  echo 40 >/sys/class/tty/ttyS0/cts_hz
  id sensorkit >"$OUT/user.txt"
  getcap /usr/bin/{station,thermo,fixture,sensorlog,portcheck} >"$OUT/caps.txt"

  # The README's steps: the settings first (COM1 is the sensorbox, a record every 10 s), then
  # step 8 as the README has it, with the sample calibration as the one of step 6.
  cp /usr/share/doc/sensorkit/udaj udaj
  mkdir -p /etc/sensorkit
  install -m 640 -o root -g sensorkit /usr/share/doc/sensorkit/sensorlog.env \
    /etc/sensorkit/sensorlog@1.env
  set_options 1 "--interval 10"
  readme_steps "### 8. Record as a service" >"$OUT/service-steps.txt"
  grep -q 'systemctl enable --now sensorlog@1' "$OUT/service-steps.txt" ||
    { echo "the README's step 8 starts no sensorlog@1: $(cat "$OUT/service-steps.txt")" >&2; return 1; }
  bash -euo pipefail "$OUT/service-steps.txt" >"$OUT/service-steps.out" 2>&1
  wait_for '[[ $(sudo -u ada cat /var/lib/sensorkit/COM1.csv 2>/dev/null | wc -l) -ge 3 ]]' 40 || true
  run records sudo -u ada cat /var/lib/sensorkit/COM1.csv
  stat -c '%U %a %n' /var/lib/sensorkit /var/lib/sensorkit/COM1.csv >"$OUT/records-owner.txt"
  systemd-analyze security --no-pager sensorlog@1.service >"$OUT/security.txt" 2>&1 || true

  # A device outside the serial ports' classes, which any user may open (the virtual console's
  # memory, major 7): the unit's device policy refuses it to the service.
  mknod -m 666 /dev/lab-vcs c 7 0
  install -m 640 -o root -g sensorkit /usr/share/doc/sensorkit/sensorlog.env \
    /etc/sensorkit/sensorlog@3.env
  set_options 3 "--interval 10" /dev/lab-vcs
  systemctl start sensorlog@3 || true
  wait_for '[[ $(systemctl show -p ActiveState --value sensorlog@3) == failed ]]' 20 || true
  journalctl -u sensorlog@3 --no-pager >"$OUT/other-device.txt"

  # Prometheus through the node exporter: the drop-in adds the textfile beside the CSV.
  sudo mkdir -p /etc/systemd/system/sensorlog@1.service.d
  sudo cp /usr/share/doc/sensorkit/sensorlog-prometheus.conf \
    /etc/systemd/system/sensorlog@1.service.d/prometheus.conf
  sudo setfacl -m u:sensorkit:rwx /var/lib/prometheus/node-exporter
  sudo systemctl daemon-reload && sudo systemctl restart sensorlog@1
  wait_for '[[ -f /var/lib/prometheus/node-exporter/sensorkit-COM1.prom ]]' 40 || true
  cp /var/lib/prometheus/node-exporter/sensorkit-COM1.prom "$OUT/textfile.prom" || true
  run scrape curl -sS http://127.0.0.1:9100/metrics

  # MQTT to the guest's mosquitto.
  sudo cp /usr/share/doc/sensorkit/sensorlog-mqtt.conf \
    /etc/systemd/system/sensorlog@1.service.d/mqtt.conf
  mosquitto_sub -h 127.0.0.1 -t 'sensorkit/lab/COM1/state' -C 1 -W 60 >"$OUT/mqtt.out" 2>&1 &
  local sub=$!
  set_options 1 "--interval 10 --mqtt mqtt://127.0.0.1 --station lab"
  sudo systemctl daemon-reload && sudo systemctl restart sensorlog@1
  wait "$sub" || true
  # Home Assistant's discovery, retained.
  mosquitto_sub -h 127.0.0.1 -t 'homeassistant/sensor/sensorkit_lab_COM1/temperature/config' \
    -C 1 -W 20 >"$OUT/discovery.out" 2>&1 || true
  sudo rm /etc/systemd/system/sensorlog@1.service.d/{prometheus,mqtt}.conf
  set_options 1 "--interval 10"
  sudo systemctl daemon-reload && sudo systemctl restart sensorlog@1

  # kill -9, then the restart a minute later; meanwhile the page's timer fires.
  local before
  before=$(main_pid)
  kill -9 "$before"
  systemctl list-timers --no-pager sensorreport@1.timer >"$OUT/timer.txt"
  # The clock moved to 5 s before the timer's next time (half a minute past every fifth
  # minute): the calendar itself fires it.
  local fire
  fire=$((($(date +%s) - 30) / 300 * 300 + 300 + 30))
  if ((fire - 5 > $(date +%s))); then date -s "@$((fire - 5))" >/dev/null; fi
  wait_for '[[ -f /var/lib/sensorkit/www/COM1.html ]]' 30 || true
  stat -c '%U %a %n' /var/lib/sensorkit/www/COM1.html >"$OUT/page.txt" 2>&1 || true
  wait_for '[[ $(main_pid) != 0 && $(main_pid) != "$before" ]]' 90 || true
  echo "$before $(main_pid) $(systemctl is-active sensorlog@1)" >"$OUT/restart.txt"

  # A refused setting: status 2, and no restart.
  set_options 1 "--interval 10 --no-such-option"
  sudo systemctl restart sensorlog@1 || true
  sleep 3
  systemctl show -p ActiveState,Result,NRestarts,ExecMainStatus sensorlog@1 >"$OUT/refused.txt"
  journalctl -u sensorlog@1 --no-pager >"$OUT/refused-journal.txt"

  # dpkg -r with two recorders and the timer.
  set_options 1 "--interval 10"
  sudo install -m 640 -o root -g sensorkit /usr/share/doc/sensorkit/sensorlog.env \
    /etc/sensorkit/sensorlog@2.env
  set_options 2 "--interval 10"
  sudo systemctl enable --now sensorlog@1.service sensorlog@2.service
  systemctl is-active sensorlog@1 sensorlog@2 sensorreport@1.timer >"$OUT/before-remove.txt" || true
  run remove dpkg -r sensorkit
  systemctl list-units --all --no-legend --no-pager 'sensorlog@*' 'sensorreport@*' \
    >"$OUT/after-remove.txt"
  ls /etc/systemd/system/*.wants/ >"$OUT/wants-after-remove.txt"
  run purge dpkg --purge sensorkit
  ls -l /var/lib/sensorkit >"$OUT/after-purge.txt"
}

check() {
  expect_status install 0
  grep -q '(dialout)' "$OUT/user.txt" || fail "dpkg -i: the user sensorkit is not in dialout: $(cat "$OUT/user.txt")"
  [[ $(grep -c 'cap_ipc_lock,cap_sys_nice=ep' "$OUT/caps.txt") == 5 ]] ||
    fail "dpkg -i: not every measuring program has its capabilities: $(cat "$OUT/caps.txt")"

  expect_status records 0
  [[ $(head -1 "$OUT/records.out") == time,port,dsr_count,* ]] ||
    fail "records: no CSV header that a normal user reads: $(head -c 300 "$OUT/records.out")"
  # Each a gate's count of DSR 1000 Hz and CTS 40 Hz, f x 0.99981 within 1, and ok.
  awk -F, 'NR > 1 && ($3 < 999 || $3 > 1000 || $5 < 39 || $5 > 40 || $8 != "ok" || $11 != "ok") { bad = 1 }
    END { exit bad || NR < 3 }' "$OUT/records.out" ||
    fail "records: not 2 records of DSR 1000 Hz and CTS 40 Hz, each ok: $(cat "$OUT/records.out")"
  grep -q '^sensorkit 644 /var/lib/sensorkit/COM1.csv$' "$OUT/records-owner.txt" ||
    fail "records: not the user sensorkit's, readable by all: $(cat "$OUT/records-owner.txt")"

  grep -q 'no permission to open "\?/dev/lab-vcs' "$OUT/other-device.txt" ||
    fail "the service may open a device other than a serial port: $(grep sensorlog "$OUT/other-device.txt" | tail -3)"

  local exposure
  exposure=$(sed -n 's/.*Overall exposure level for sensorlog@1.service: \([0-9.]*\).*/\1/p' "$OUT/security.txt")
  [[ -n "$exposure" ]] && awk -v e="$exposure" 'BEGIN { exit !(e <= 1.1) }' ||
    fail "systemd-analyze security: sensorlog@1 exposure '$exposure', the README says 1.1: $(tail -3 "$OUT/security.txt")"

  [[ -s "$OUT/textfile.prom" ]] || fail "prometheus: no textfile written"
  promtool check metrics <"$OUT/textfile.prom" >/dev/null 2>&1 ||
    fail "prometheus: promtool refuses the textfile: $(promtool check metrics <"$OUT/textfile.prom" 2>&1)"
  local dsr_count served
  dsr_count=$(sed -n 's/^sensorkit_gate_pulses{.*input="dsr".*} //p' "$OUT/textfile.prom")
  served=$(sed -n 's/^sensorkit_gate_pulses{.*input="dsr".*} //p' "$OUT/scrape.out")
  [[ -n "$dsr_count" && "$served" == "$dsr_count" ]] ||
    fail "prometheus: the node exporter serves the DSR count '$served', the file has '$dsr_count'"
  ((dsr_count >= 999 && dsr_count <= 1000)) || fail "prometheus: a DSR count of $dsr_count at 1000 Hz"

  jq -e '.dsr_count >= 999 and .dsr_count <= 1000 and .count_check == "ok"' "$OUT/mqtt.out" >/dev/null 2>&1 ||
    fail "mqtt: no record of DSR 1000 Hz on sensorkit/lab/COM1/state: $(cat "$OUT/mqtt.out")"

  jq -e '.device_class == "temperature" and .unit_of_measurement == "°C" and (.unique_id | length > 0)' \
    "$OUT/discovery.out" >/dev/null 2>&1 ||
    fail "mqtt: no Home Assistant discovery of the temperature: $(cat "$OUT/discovery.out")"

  grep -q '^sensorkit 644 /var/lib/sensorkit/www/COM1.html$' "$OUT/page.txt" ||
    fail "sensorreport@1.timer: no page written: $(cat "$OUT/page.txt") $(cat "$OUT/timer.txt")"

  read -r before after state <"$OUT/restart.txt"
  [[ "$after" != 0 && "$after" != "$before" && "$state" == active ]] ||
    fail "kill -9: sensorlog@1 not restarted (pid $before, then $after, $state)"

  grep -q '^ActiveState=failed$' "$OUT/refused.txt" && grep -q '^NRestarts=0$' "$OUT/refused.txt" &&
    grep -q '^ExecMainStatus=2$' "$OUT/refused.txt" ||
    fail "a bad option: not failed without a restart: $(cat "$OUT/refused.txt")"
  grep -q 'sensorlog.*no-such-option' "$OUT/refused-journal.txt" ||
    fail "a bad option: the journal does not say which: $(tail -5 "$OUT/refused-journal.txt")"

  [[ $(cat "$OUT/before-remove.txt") == $'active\nactive\nactive' ]] ||
    fail "dpkg -r: the units were not running before: $(cat "$OUT/before-remove.txt")"
  expect_status remove 0
  grep -q ' active ' "$OUT/after-remove.txt" &&
    fail "dpkg -r: units still active: $(cat "$OUT/after-remove.txt")"
  grep -q 'sensorlog@\|sensorreport@' "$OUT/wants-after-remove.txt" &&
    fail "dpkg -r: units still enabled: $(cat "$OUT/wants-after-remove.txt")"
  expect_status purge 0
  grep -q "are kept" "$OUT/purge.err" || fail "dpkg --purge: does not say the data are kept: $(cat "$OUT/purge.err")"
  grep -q 'COM1.csv' "$OUT/after-purge.txt" || fail "dpkg --purge: the records are gone"
}
