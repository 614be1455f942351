# shellcheck shell=bash
# A port that reports its lines as a USB adapter does, at its own pace: the sensorbox's second
# port, ttyS1, sampled every 125 us, 1 ms and 16 ms. portcheck and sensorlog there, the counts
# held against what such a port can count.

DSR_HZ=1000 CTS_HZ=40
SAMPLES_US=(125 1000 16000)

guest() {
  install_kit
  local port=/sys/class/tty/ttyS1 us
  echo "$DSR_HZ" >"$port/dsr_hz"
  echo "$CTS_HZ" >"$port/cts_hz"
  for us in "${SAMPLES_US[@]}"; do
    echo "$us" >"$port/sample_us"
    run "portcheck-$us" portcheck /dev/ttyS1 3
    run "counts-$us" sensorlog --port 2 --calibration udaj --interval 0 --count 5 --format jsonl
  done
  echo 0 >"$port/sample_us"
}

# portcheck on the port that reports every US us: that interval within 2 %, where it can be
# seen (a 1000 Hz wave's edges, 500 us apart, fall on a grid of 125 us: it may be taken for
# the inputs' own pace), and which inputs it serves: those below half its ceiling.
check_portcheck() {
  local us=$1 interval
  interval=$(sed -n 's/^the driver reports the lines every \([0-9]*\) us.*/\1/p' "$OUT/portcheck-$us.out")
  if ((us > 125)) || [[ -n "$interval" ]]; then
    if [[ -z "$interval" ]] || ((interval * 50 < us * 49 || interval * 50 > us * 51)); then
      fail "portcheck-$us: not the interval of $us us: $(sed -n 3,5p "$OUT/portcheck-$us.out")"
    fi
  fi
  local dsr=yes cts=yes
  ((2 * DSR_HZ >= 1000000 / (2 * us))) && dsr=no
  ((2 * CTS_HZ >= 1000000 / (2 * us))) && cts=no
  expect_line "portcheck-$us" "DSR, the temperature (about 1 kHz and up to a few kHz): $dsr"
  expect_line "portcheck-$us" "CTS, the anemometer (tens of Hz): $cts"
}

# A port that reports every S us shows at most one change of a line a report: it counts at
# most 1e6 / (2 S) rises a second. A record with an input at or above that is never ok; an ok
# record has both counts f x 0.99981 within 1; a doubtful one comes with the kit's reason.
check() {
  local us ceiling
  for us in "${SAMPLES_US[@]}"; do
    expect_status "portcheck-$us" 0
    check_portcheck "$us"
    expect_status "counts-$us" 0
    [[ $(wc -l <"$OUT/counts-$us.out") == 5 ]] || fail "counts-$us: not 5 records: $(cat "$OUT/counts-$us.out")"
    ceiling=$((1000000 / (2 * us)))
    local wrong
    wrong=$(jq -c --argjson dsr "$DSR_HZ" --argjson cts "$CTS_HZ" --argjson ceiling "$ceiling" '
      (((.dsr_count - $dsr * 0.99981) | fabs) <= 1 and ((.cts_count - $cts * 0.99981) | fabs) <= 1) as $right
      | select(.count_check != "doubtful" and (($dsr >= $ceiling or $cts >= $ceiling) or ($right | not)))
      | {time, dsr_count, cts_count, count_check}' "$OUT/counts-$us.out")
    [[ -z "$wrong" ]] ||
      fail "counts-$us: records ok on a port that reports every $us us (at most $ceiling Hz): $wrong"
    if ((DSR_HZ >= ceiling || CTS_HZ >= ceiling)) && ! grep -q 'counts may be wrong: ' "$OUT/counts-$us.err"; then
      fail "counts-$us: no reason why counts on a port that reports every $us us may be wrong: $(head -c 600 "$OUT/counts-$us.err")"
    fi
  done
}
