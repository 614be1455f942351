# shellcheck shell=bash
# Counting through the kernel's serial core: sensorlog, portcheck and a second program on the
# sensorbox's first port, the counts held against the frequencies set.

# Frequencies of the steady runs; a gate is 0.99981 s.
DSR_HZ=1000 CTS_HZ=40

guest() {
  install_kit
  usermod -aG dialout ada
  local box=/sys/class/tty/ttyS0 holder busy=()
  stty -a -F /dev/ttyS0 >"$OUT/stty-before.txt"
  echo "$DSR_HZ" >"$box/dsr_hz"
  echo "$CTS_HZ" >"$box/cts_hz"

  for way in driver auto loop; do
    echo 0 >"$box/late_us"
    SENSORKIT_COUNTING=$way run "steady-$way" \
      sensorlog --port 1 --calibration udaj --interval 0 --count 5 --format jsonl
    cat "$box/late_us" >"$OUT/steady-$way.late"
  done
  run portcheck portcheck /dev/ttyS0 3

  # A second program of a user (root may open a port held for one program alone) while one
  # holds the port; the first is stopped as the service is, with SIGTERM.
  sensorlog --port 1 --calibration udaj --interval 0 --format jsonl >/dev/null 2>&1 &
  holder=$!
  wait_open "$holder" /dev/ttyS0
  run second sudo -u ada sensorlog --port 1 \
    --calibration /usr/share/doc/sensorkit/udaj --interval 0 --count 1
  kill -TERM "$holder"
  wait "$holder"

  # Two records of 10 s: the first in step A, the second in B with a 4 s gust inside it. The
  # script starts at least 2 s before the first record's start (the next multiple of 10 s).
  while ((10#$(date +%S) % 10 < 1 || 10#$(date +%S) % 10 > 6)); do sleep 0.2; done
  local t0 t1
  t0=$(now)
  t1=$(((${t0%.*} / 10 + 1) * 10))
  local a b1 b2
  a=$(awk -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f", t1 + 9.5 - t0 }')
  b1=3.5 b2=4
  echo "1020:20:$a 1080:20:$b1 1080:60:$b2 1080:20" >"$box/script"
  echo "$t0 $a $b1 $b2" >"$OUT/script.txt"
  run steps sensorlog --port 1 --calibration udaj --interval 10 --count 2 --format jsonl
  echo "$DSR_HZ:$CTS_HZ" >"$box/script"

  # 30 busy processes beside the counts.
  for _ in $(seq 30); do
    (while :; do :; done) &
    busy+=($!)
  done
  echo 0 >"$box/late_us"
  SENSORKIT_COUNTING=driver run busy \
    sensorlog --port 1 --calibration udaj --interval 0 --count 5 --format jsonl
  cat "$box/late_us" >"$OUT/busy.late"
  kill "${busy[@]}"
  stty -a -F /dev/ttyS0 >"$OUT/stty-after.txt"
}

# How far a doubtful count of NAME may be off, by the reasons the kit gave on standard error:
# a window off by up to W us (HZ x 2W), samples that missed up to N rises (N); both within 1.
# Prints nothing when the kit gave no reason.
doubt_bound() {
  local us missed
  us=$(sed -n 's/.*windows were off by up to \([0-9]*\) us.*/\1/p' "$OUT/$1.err" | sort -n | tail -1)
  missed=$(sed -n 's/.*missed up to \([0-9]*\) rises.*/\1/p' "$OUT/$1.err" | sort -n | tail -1)
  if grep -qE 'windows ran longer than|did not follow the|could not be checked' "$OUT/$1.err"; then
    us=1e9 # a reason without a bound: the count is only said to be doubtful
  fi
  [[ -n "$us$missed" ]] || return 0
  awk -v hz="$2" -v us="${us:-0}" -v missed="${missed:-0}" \
    'BEGIN { b = hz * 2 * us / 1e6; if (missed > b) b = missed; print 1 + b }'
}

# Prints the counts of KEY in the records of NAME that are further from HZ x 0.99981, as a gate
# gives, than 1 when the record is ok, than doubt_bound when it is doubtful.
off_counts() {
  local bound
  bound=$(doubt_bound "$1" "$3")
  jq -c --arg key "$2" --argjson hz "$3" --argjson bound "${bound:-0}" '
    ((.[$key] - $hz * 0.99981) | fabs) as $off
    | select($off > (if .count_check == "doubtful" then $bound else 1 end))
    | {time, ($key): .[$key], count_check}' "$OUT/$1.out"
}

# The records of the runs NAME...: every count ok within 1, a doubtful one only for a reason the
# kit gave and within what that reason allows, and at most one record in 20 doubtful.
check_counts() {
  local name off doubtful=0 records=0
  for name in "$@"; do
    expect_status "$name" 0
    [[ $(wc -l <"$OUT/$name.out") == 5 ]] || fail "$name: not 5 records: $(cat "$OUT/$name.out")"
    off=$(off_counts "$name" dsr_count "$DSR_HZ"; off_counts "$name" cts_count "$CTS_HZ")
    [[ -z "$off" ]] || fail "$name: counts off by more than 1 and more than the kit's reasons allow (late_us $(cat "$OUT/$name.late")): $off"
    local n
    n=$(jq -s 'map(select(.count_check == "doubtful")) | length' "$OUT/$name.out")
    if ((n > 0)) && [[ -z $(doubt_bound "$name" 1) ]]; then
      fail "$name: $n records doubtful, with no reason on standard error: $(head -c 600 "$OUT/$name.err")"
    fi
    ((doubtful += n, records += $(wc -l <"$OUT/$name.out")))
  done
  ((doubtful * 20 <= records)) ||
    fail "$doubtful of $records records of $* doubtful, more than one in 20"
}

check() {
  check_counts steady-driver steady-auto steady-loop busy

  expect_status portcheck 0
  expect_line portcheck "The driver counts line changes: yes"
  expect_line portcheck "The counts on this port use the driver's counters"
  local rates
  rates=$(sed -n 's/^ *[0-9]* s: DSR \([0-9]*\) Hz, CTS \([0-9]*\) Hz$/\1 \2/p' "$OUT/portcheck.out")
  [[ $(wc -l <<<"$rates") == 3 ]] || fail "portcheck: not 3 live rates: $(cat "$OUT/portcheck.out")"
  while read -r dsr cts; do
    ((dsr >= DSR_HZ - 1 && dsr <= DSR_HZ + 1 && cts >= CTS_HZ - 1 && cts <= CTS_HZ + 1)) ||
      fail "portcheck: a live rate of DSR $dsr Hz, CTS $cts Hz, set $DSR_HZ and $CTS_HZ"
  done <<<"$rates"

  expect_status second 5
  grep -q "is in use by another program, which has it for itself alone" "$OUT/second.err" ||
    fail "second: not refused as in use: $(cat "$OUT/second.err")"

  check_steps

  diff -u "$OUT/stty-before.txt" "$OUT/stty-after.txt" >/dev/null ||
    fail "the port's settings changed: $(diff "$OUT/stty-before.txt" "$OUT/stty-after.txt")"
}

# The two records of the steps: the first all step A (2 degrees, 10 m/s), the second all B
# (8 degrees), with a 4 s gust of 30 m/s inside: its gust that, its mean wind what 20 Hz and
# 60 Hz give over its gates (a gate's window starts within 60 ms of the one before's end).
check_steps() {
  expect_status steps 0
  read -r t0 a b1 b2 <"$OUT/script.txt"
  jq -r --argjson t0 "$t0" --argjson a "$a" --argjson b1 "$b1" --argjson b2 "$b2" '
    . as $r
    | (.time | sub("\\.[0-9]+Z$"; "Z") | fromdateiso8601) as $start
    | ($start + (.time | capture("\\.(?<ms>[0-9]+)Z$").ms | tonumber) / 1000) as $t
    | ($t + .gates * 0.99981) as $stop
    | ($t0 + $a + $b1) as $gust_from | ($gust_from + $b2) as $gust_to
    | (([$stop, $gust_to] | min) - ([$t, $gust_from] | max) | if . < 0 then 0 else . end) as $gust_s
    | ((20 * (.gates * 0.99981 - $gust_s) + 60 * $gust_s) / 2 / .gates) as $wind
    | if $t < $t0 + $a then
        [(.temperature_c >= 1.9 and .temperature_c <= 2.0), (.wind_m_s >= 9.5 and .wind_m_s <= 10),
         (.wind_gust_m_s >= 9.5 and .wind_gust_m_s <= 10)]
      else
        [(.temperature_c >= 7.9 and .temperature_c <= 8.0), ((.wind_m_s - $wind) | fabs <= 0.5),
         (.wind_gust_m_s >= 29.5 and .wind_gust_m_s <= 30)]
      end
    | if all then empty else "steps: the record of \($r.time): temperature \($r.temperature_c), wind \($r.wind_m_s) (\($wind) set), gust \($r.wind_gust_m_s)" end
  ' "$OUT/steps.out" >"$OUT/steps-problems.txt" || fail "steps: the records could not be read"
  while read -r problem; do fail "$problem"; done <"$OUT/steps-problems.txt"
  [[ $(wc -l <"$OUT/steps.out") == 2 ]] || fail "steps: not 2 records: $(cat "$OUT/steps.out")"
}
