#!/usr/bin/env bash
# The lab: boots a Debian guest under QEMU once per case (each from the same disk image, its
# writes thrown away) and checks on the host what the case found in the guest. The image is made
# once (image.sh) from Debian's packages, the kit's packages in DEBS_DIR and the sensorbox module.
#
#   tests/machine/run.sh [BUILD_DIR [DEBS_DIR]] [-- CASE ...]     default: build-machine build-package, every case
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=build-machine debs=build-package
[[ $# -gt 0 && "$1" != -- ]] && { build=$1; shift; }
[[ $# -gt 0 && "$1" != -- ]] && { debs=$1; shift; }
[[ "${1:-}" == -- ]] && shift
cases=("$@")
((${#cases[@]})) || mapfile -t cases < <(cd "$here/cases" && ls -- *.sh | sed 's/\.sh$//')
mkdir -p "$build"
build=$(cd "$build" && pwd)
# One run at a time in a build folder: a second would rebuild the image and the facts under the
# first one's guests.
exec 9>"$build/lock"
flock -n 9 || { echo "$build is in use by another run of the lab; run again when it has ended" >&2; exit 1; }
# A guest that has not powered itself off within this many seconds is stopped.
limit=${SENSORLAB_TIMEOUT:-480}

image=$("$here/image.sh" "$build" "$debs")
kernel=${image%.img}.vmlinuz initrd=${image%.img}.initrd

# The guest's time is its instructions' count (-icount): 1 ns an instruction (shift=0), and an
# idle guest's clock leaps to its next timer (sleep=off). Its timers then come on time in its
# own time however loaded the host is (the sensorbox's edges within 3 us); only the run's
# length depends on the host. At 4 ns an instruction (shift=2) the sampling loop itself was too
# slow and missed rises. Counting instructions takes QEMU's emulation (TCG), never KVM, and
# one processor: a second one does not come up under it.
icount=shift=0,sleep=off

# The guest's console is QEMU's virtio console (hvc0), tty0 until its module is loaded (the
# initramfs needs a console); the 8250 driver gets no ports (8250.nr_uarts=0), so that the
# sensorbox's ports are ttyS0 to ttyS3, with ttyS's numbers.

# Each boot runs in a process of its own that stops its QEMU, by its PID, when it is stopped.
boots=()
stop_boots() {
  local pid
  for pid in "${boots[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait
}
trap stop_boots EXIT
trap 'exit 130' INT TERM HUP

# One boot: the case NAME's guest step; its facts end up in $build/out/NAME/.
boot() {
  local name=$1 out=$build/out/$1
  rm -rf "$out" && mkdir -p "$out"
  truncate -s 64M "$out/results.img"
  qemu-system-x86_64 -accel tcg -icount "$icount" -m 1536 -smp 1 -nodefaults -no-reboot -display none \
    -device virtio-serial-pci -chardev "file,id=console,path=$out/console.txt" \
    -device virtconsole,chardev=console -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=tty0 console=hvc0 8250.nr_uarts=0 panic=-1 quiet sensorlab.case=$name" \
    -drive "file=$image,format=raw,if=virtio,snapshot=on" \
    -drive "file=$out/results.img,format=raw,if=virtio" </dev/null &
  local pid=$!
  trap 'kill "$pid" 2>/dev/null; exit 1' INT TERM HUP
  # The guest powers itself off; one that does not within the limit is stopped.
  local end=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "$name: the guest did not end within $limit s" >"$out/boot-failure"
  fi
  wait "$pid" || true
  tar -C "$out" -xf "$out/results.img" 2>/dev/null || true
  rm -f "$out/results.img"
}

# Every case boots at once: each guest is a process of its own on the host.
for name in "${cases[@]}"; do
  boot "$name" &
  boots+=($!)
done
wait
boots=()

# What the cases' checks share: a problem found, and the facts a step left in $OUT.
fail() { problems+=("$*"); }
expect_status() {
  local status
  status=$(cat "$OUT/$1.status")
  [[ "$status" == "$2" ]] || fail "$1: status $status, not $2: $(head -c 600 "$OUT/$1.err")"
}
expect_line() {
  grep -qF -- "$2" "$OUT/$1.out" || fail "$1: no line with '$2' in: $(head -c 1500 "$OUT/$1.out")"
}

failed=0
for name in "${cases[@]}"; do
  out=$build/out/$name
  problems=()
  if [[ -f "$out/boot-failure" ]]; then
    fail "$(cat "$out/boot-failure")"
  elif [[ ! -f "$out/status" ]]; then
    fail "the guest left no results (console: $out/console.txt)"
  elif [[ "$(cat "$out/status")" != 0 ]]; then
    fail "the guest's step failed with status $(cat "$out/status"); its log: $out/guest.log"
  else
    # shellcheck source=/dev/null
    source "$here/cases/$name.sh"
    OUT=$out check || true
  fi
  if ((${#problems[@]})); then
    failed=1
    echo "FAIL $name"
    printf '  %s\n' "${problems[@]}"
    if [[ -f "$out/guest.log" ]]; then tail -n 15 "$out/guest.log" | sed "s/^/  guest: /"; fi
  else
    echo "ok   $name"
  fi
done
exit "$failed"
