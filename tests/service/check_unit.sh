#!/usr/bin/env bash
# A service of the kit as systemd reads it: systemd-analyze verify finds no fault in it, alone and
# with each extra (a drop-in, *.conf, or the timer that starts it, *.timer), and
# systemd-analyze security rates its exposure 3.0 or better.
#
#   check_unit.sh SERVICE PROGRAM MAN_DIR [EXTRA...]
#
# SERVICE is a template unit, NAME@.service, that runs the installed program NAME.
set -euo pipefail
unit=$1 program=$2 man_dir=$3
shift 3
name=$(basename "$unit" @.service)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The unit names the installed program; here it is the build's. Its manual page is looked up.
sed "s|^ExecStart=[^ ]*/$name |ExecStart=$program |" "$unit" >"$work/$name@.service"
grep -q "^ExecStart=$program " "$work/$name@.service"
mkdir -p "$work/man/man1"
cp "$man_dir/$name.1" "$work/man/man1/"
export MANPATH="$work/man"

# verify says what it finds on standard error, and ignores a setting it cannot read: every word it
# says is a fault.
verify() {
  local said
  said=$(systemd-analyze verify "$@" 2>&1) || { echo "$said" >&2; exit 1; }
  if [[ -n "$said" ]]; then
    echo "$said" >&2
    exit 1
  fi
}

verify "$work/$name@1.service"
systemd-analyze security --offline=yes --threshold=30 "$work/$name@1.service" >"$work/security"
tail -n 1 "$work/security"

for extra in "$@"; do
  case $extra in
    *.conf)
      mkdir -p "$work/$name@.service.d"
      cp "$extra" "$work/$name@.service.d/"
      verify "$work/$name@1.service"
      ;;
    *.timer)
      cp "$extra" "$work/"
      verify "$work/$(basename "$extra" @.timer)@1.timer"
      ;;
    *) echo "check_unit.sh: $extra is neither a drop-in (*.conf) nor a timer (*.timer)" >&2; exit 2 ;;
  esac
  echo "$name@.service passes systemd-analyze verify with $(basename "$extra")"
done
echo "$name@.service passes systemd-analyze verify"
