# shellcheck shell=bash
# What the cases' guest steps share; sourced by run-case.

# The kit as a user installs it, the sensorbox loaded, the sample calibration in the current folder.
install_kit() {
  dpkg -i /lab/debs/sensorkit_*.deb >"$OUT/dpkg-install.txt" 2>&1
  modprobe sensorbox
  udevadm settle
  cp /usr/share/doc/sensorkit/udaj .
}

# run NAME COMMAND...: COMMAND's output, errors and status in $OUT/NAME.{out,err,status}.
run() {
  local name=$1 status=0
  shift
  "$@" >"$OUT/$name.out" 2>"$OUT/$name.err" || status=$?
  echo "$status" >"$OUT/$name.status"
}

# The commands of the README's section HEADING (its indented lines), as a user pastes them.
readme_steps() {
  awk -v heading="$1" '/^#+ / { on = ($0 == heading) } on' /lab/README.md | sed -nE 's/^    (.*)/\1/p'
}

# Seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# Waits until PID has PATH open, at most 30 s.
wait_open() {
  local pid=$1 path=$2 fd
  for _ in $(seq 300); do
    for fd in "/proc/$pid/fd"/*; do
      if [[ $(readlink "$fd") == "$path" ]]; then return 0; fi
    done
    sleep 0.1
  done
  echo "process $pid did not open $path" >&2
  return 1
}
