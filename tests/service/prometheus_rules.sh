#!/usr/bin/env bash
# The alerting rules of the package against series that sensorlog itself writes: promtool checks
# the rules file, then runs its rule tests over the samples of sensorlog's textfile for a box
# that is fine, one without a signal, one over range, a recorder stopped, one that died (its
# record's time stands still), doubtful counts rising and an output that fails.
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

# The samples of a file as promtool's input series, one a minute for 40 minutes: each holds its
# value, but the record's time, which runs with the clock (or stands still: "stale"), and the
# counters, which stay (or rise: the name of the one that rises).
series() {
  local file=$1 time=$2 rising=${3:-}
  awk -v time="$time" -v rising="$rising" '
    /^#/ || NF == 0 { next }
    {
      name = $1; sub(/\{.*/, "", name)
      values = $2 "+0x40"
      if (name == "sensorkit_measurement_timestamp_seconds")
        values = time == "stale" ? "0+0x40" : "0+60x40"
      else if (name == rising)
        values = "0+1x40"
      gsub(/"/, "\\\"", $1)
      printf "      - series: \"%s\"\n        values: \"%s\"\n", $1, values
    }' "$file"
}

# A test of one scenario: its series, then the alerts expected at 20 minutes.
scenario() {
  printf '  - interval: 1m\n    input_series:\n'
  series "$@"
  printf '    alert_rule_test:\n'
}
expect() {  # ALERT [port labels and annotation as YAML lines, or none]
  printf '      - eval_time: 20m\n        alertname: %s\n' "$1"
  if [[ $# -eq 1 ]]; then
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
  printf 'rule_files:\n  - %s\nevaluation_interval: 1m\ntests:\n' "$rules"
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
  scenario ok.prom stale
  expect SensorkitRecordsStale "$(labels 'severity: warning')" \
    "no record of COM1 for more than 10 minutes"
  scenario ok.prom fresh sensorkit_doubtful_records_total
  expect SensorkitDoubtfulCountsRising "$(labels 'severity: info')" \
    "records of COM1 whose counts may be wrong in the last hour"
  scenario ok.prom fresh sensorkit_output_failures_total
  expect SensorkitOutputFailing "$(labels 'severity: warning' 'output: prometheus')" \
    "the prometheus output of COM1 fails to take records"
} >tests.yml

promtool test rules tests.yml
