#!/usr/bin/env bash
# The recorder's unit as systemd reads it: systemd-analyze verify finds no fault in it, alone and
# with the Prometheus drop-in, and systemd-analyze security rates its exposure 3.0 or better.
#
#   check_unit.sh UNIT PROGRAM DROP_IN MAN_DIR
set -euo pipefail
unit=$1 program=$2 drop_in=$3 man_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The unit names the installed program; here it is the build's. Its manual page is looked up.
sed "s|^ExecStart=[^ ]*/sensorlog |ExecStart=$program |" "$unit" >"$work/sensorlog@.service"
grep -q "^ExecStart=$program " "$work/sensorlog@.service"
mkdir -p "$work/man/man1"
cp "$man_dir/sensorlog.1" "$work/man/man1/"
export MANPATH="$work/man"

# verify says what it finds on standard error, and ignores a setting it cannot read: every word it
# says is a fault.
verify() {
  local said
  said=$(systemd-analyze verify "$work/sensorlog@1.service" 2>&1) || { echo "$said" >&2; exit 1; }
  if [[ -n "$said" ]]; then
    echo "$said" >&2
    exit 1
  fi
}

verify
systemd-analyze security --offline=yes --threshold=30 "$work/sensorlog@1.service" >"$work/security"
tail -n 1 "$work/security"

mkdir "$work/sensorlog@.service.d"
cp "$drop_in" "$work/sensorlog@.service.d/prometheus.conf"
verify
echo "the unit passes systemd-analyze verify, alone and with the drop-in"
