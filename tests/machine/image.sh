#!/usr/bin/env bash
# Makes the guest's disk, BUILD_DIR/guest-KEY.img, with its kernel and initramfs beside it, and
# prints the image's path. Each layer is kept in BUILD_DIR and keyed by a hash of what went into
# it, so a second run makes nothing that it has:
#   base-KEY/   Debian from debootstrap (base.sh)
#   module/     sensorbox.ko, built against the host's linux-headers-amd64
#   guest-KEY   the base with the kernel's modules, the kit's packages, the sensorbox module,
#               the README (for its steps) and the lab's runner (KEY: every file that goes into
#               it, base.sh and this script included); older ones are removed
# The guest boots the host's linux-image-amd64 with its initramfs (guest-KEY.vmlinuz, .initrd),
# the kernel whose headers the module is built against.
#
#   tests/machine/image.sh BUILD_DIR DEBS_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 debs=$2
key() { sha256sum "$@" | sha256sum | cut -c1-16; }

base=$("$here/base.sh" "$build")
# linux-image-amd64 and linux-headers-amd64 name the same release.
release=$(dpkg-query -W -f '${Depends}' linux-headers-amd64 | sed -n 's/.*linux-headers-\([^ ,]*\).*/\1/p')
headers=/usr/src/linux-headers-$release
for file in "$headers/Makefile" "/boot/vmlinuz-$release" "/boot/initrd.img-$release"; do
  [[ -f "$file" ]] || { echo "$file is missing: apt-get install linux-image-amd64 linux-headers-amd64" >&2; exit 1; }
done
rm -rf "$build/module"
cp -r "$here/sensorbox" "$build/module"
make -s -C "$build/module" KDIR="$headers" >"$build/module.log" 2>&1 || { cat "$build/module.log" >&2; exit 1; }
module=$build/module/sensorbox.ko

readme=$here/../../README.md
mapfile -t lab_files < <(find "$here/guest" "$here/cases" -type f | sort)
guest_key=$(key "$here/base.sh" "$0" "$module" "/boot/vmlinuz-$release" "/boot/initrd.img-$release" \
  "$readme" "$debs"/sensorkit_*.deb "${lab_files[@]}")
image=$build/guest-$guest_key.img
if [[ ! -f "$image" ]]; then
  echo "making the guest's disk $image" >&2
  stage=$build/stage
  rm -rf "$stage" "$build"/guest-*.img "$build"/guest-*.vmlinuz "$build"/guest-*.initrd
  cp -a "$base" "$stage"
  mkdir -p "$stage/lib/modules"
  cp -a "/lib/modules/$release" "$stage/lib/modules/"
  rm -f "$stage/lib/modules/$release"/{build,source}
  install -D -m 644 "$module" "$stage/lib/modules/$release/extra/sensorbox.ko"
  chroot "$stage" depmod "$release"
  # Nobody logs in on the console: the lab's runner has it.
  ln -sf /dev/null "$stage/etc/systemd/system/serial-getty@hvc0.service"
  # sudo looks the host's own name up.
  printf '127.0.0.1 localhost\n127.0.1.1 lab\n' >"$stage/etc/hosts"
  install -d "$stage/lab/debs" "$stage/lab/cases"
  cp "$debs"/sensorkit_*.deb "$stage/lab/debs/"
  cp "$here"/cases/* "$stage/lab/cases/"
  cp "$readme" "$stage/lab/README.md"
  install -m 755 "$here/guest/run-case" "$stage/lab/run-case"
  install -m 644 "$here/guest/lib.sh" "$stage/lab/lib.sh"
  install -m 644 "$here/guest/lab-runner.service" "$stage/etc/systemd/system/"
  ln -sf ../lab-runner.service "$stage/etc/systemd/system/multi-user.target.wants/"
  cp "/boot/vmlinuz-$release" "$build/guest-$guest_key.vmlinuz"
  cp "/boot/initrd.img-$release" "$build/guest-$guest_key.initrd"
  mkfs.ext4 -q -L lab -d "$stage" "$image.tmp" 3G >&2
  rm -rf "$stage"
  mv "$image.tmp" "$image"
fi
echo "$image"
