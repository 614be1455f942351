#!/usr/bin/env bash
# The alerting rules of the package against series that sensorlog itself writes: promtool checks
# the rules file, then runs its rule tests over the samples of sensorlog's textfile for a box
# that is fine, one without a signal, one over range, a recorder stopped, one that died (its
# record's time stands still: stale after 3 of its intervals and 2 minutes, for records 10 s and
# 60 s apart and for --interval 0), doubtful counts rising and an output that fails.
#
#   prometheus_rules.sh SENSORLOG RULES UDAJ
#
# SENSORLOG is a simulator build's sensorlog (it follows SENSORBOX).
set -euo pipefail
sensorlog=$1 rules=$(realpath "$2") udaj=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$udaj" udaj

promtool check rules "$rules"

# One record's file for a script of the box.
record() {
  SENSORBOX=$2 "$sensorlog" --port 1 --count 1 --interval 0 --prometheus "$1.prom"
}
record ok "dsr=1050 cts=11"
record nosignal "dsr=off cts=11"
record over "dsr=40000 cts=40000"
# The last of a day of records 10 s and 60 s apart, made at once on the simulated PC's clock.
for interval in 10 60; do
  SENSORBOX="dsr=1050 cts=11" "$sensorlog" --port 1 --simulate-days 1 --interval "$interval" \
    --prometheus "interval$interval.prom"
  grep -q "^sensorkit_interval_seconds{port=\"COM1\"} $interval\$" "interval$interval.prom"
done
# The file that a stop leaves.
SENSORBOX="dsr=1050 cts=11" "$sensorlog" --port 1 --interval 0 --prometheus stopped.prom &
pid=$!
for _ in $(seq 600); do
  grep -q 'sensorkit_up{port="COM1"} 1' stopped.prom 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
grep -q 'sensorkit_up{port="COM1"} 0' stopped.prom

# The samples of a file as promtool's input series, one every STEP seconds for an hour: each
# holds its value, but the record's time (TIME, promtool's values) and the counters, which stay
# (or rise: the name of the one that rises).
series() {
  local file=$1 step=$2 time=$3 rising=${4:-}
  awk -v count=$((3600 / step)) -v time="$time" -v rising="$rising" '
    /^#/ || NF == 0 { next }
    {
      name = $1; sub(/\{.*/, "", name)
      values = $2 "+0x" count
      if (name == "sensorkit_measurement_timestamp_seconds")
        values = time
      else if (name == rising)
        values = "0+1x" count
      gsub(/"/, "\\\"", $1)
      printf "      - series: \"%s\"\n        values: \"%s\"\n", $1, values
    }' "$file"
}

# A test of one scenario, records a minute apart: its series, whose record's time runs with the
# clock ("fresh") or stands still ("stale"), then the alerts expected (at 20 minutes unless said).
scenario() {
  local file=$1 time=$2
  [[ $time == fresh ]] && time="0+60x60" || time="0+0x60"
  printf '  - interval: 1m\n    input_series:\n'
  series "$file" 60 "$time" "${3:-}"
  printf '    alert_rule_test:\n'
}
# Records STEP seconds apart up to 10 minutes, then none: no alert 10 s before the bound of the
# recorder's interval, the alert 10 s after it.
stops_at_10_minutes() {
  local file=$1 step=$2 bound=$3
  printf '  - interval: %ss\n    input_series:\n' "$step"
  series "$file" "$step" "0+${step}x$((600 / step)) 600+0x$(((3600 - 600) / step))"
  printf '    alert_rule_test:\n'
  expect SensorkitRecordsStale "" "" "$((600 + bound - 10))s"
  expect SensorkitRecordsStale "$(labels 'severity: warning')" \
    "no record of COM1 for $(((bound + 10) / 60))m $(((bound + 10) % 60))s" "$((600 + bound + 10))s"
}
expect() {  # ALERT [port labels and annotation as YAML lines, or "" ""] [eval time]
  printf '      - eval_time: %s\n        alertname: %s\n' "${4:-20m}" "$1"
  if [[ -z ${2:-} ]]; then
    printf '        exp_alerts: []\n'
  else
    printf '        exp_alerts:\n          - exp_labels:\n%s\n            exp_annotations:\n              summary: "%s"\n' "$2" "$3"
  fi
}
labels() {  # severity and further label: value pairs
  local line="              port: COM1"
  for pair in "$@"; do line+=$'\n'"              $pair"; done
  printf '%s' "$line"
}

{
  printf 'rule_files:\n  - %s\nevaluation_interval: 10s\ntests:\n' "$rules"
  scenario ok.prom fresh
  for alert in SensorkitRecorderStopped SensorkitRecordsStale SensorkitNoSignal SensorkitOverRange \
               SensorkitDoubtfulCountsRising SensorkitOutputFailing; do
    expect "$alert"
  done
  scenario nosignal.prom fresh
  expect SensorkitNoSignal "$(labels 'severity: warning' 'status: no-signal')" \
    "the sensor box on COM1 gives no temperature signal"
  expect SensorkitOverRange
  scenario over.prom fresh
  expect SensorkitOverRange "$(labels 'severity: warning' 'status: over-range')" \
    "a count of COM1 is beyond what the box can mean"
  expect SensorkitNoSignal
  scenario stopped.prom fresh
  expect SensorkitRecorderStopped "$(labels 'severity: warning')" "sensorlog on COM1 has stopped"
  expect SensorkitRecordsStale
  # 3 intervals and 2 minutes: 150 s for records 10 s apart, 300 s for a minute; a recorder of
  # --interval 0 counts as one of 10 minutes.
  stops_at_10_minutes interval10.prom 10 150
  stops_at_10_minutes interval60.prom 60 300
  stops_at_10_minutes ok.prom 60 1920
  scenario ok.prom fresh sensorkit_doubtful_records_total
  expect SensorkitDoubtfulCountsRising "$(labels 'severity: info')" \
    "records of COM1 whose counts may be wrong in the last hour"
  scenario ok.prom fresh sensorkit_output_failures_total
  expect SensorkitOutputFailing "$(labels 'severity: warning' 'output: prometheus')" \
    "the prometheus output of COM1 fails to take records"
} >tests.yml

promtool test rules tests.yml
