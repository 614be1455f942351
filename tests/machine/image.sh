#!/usr/bin/env bash
# Makes the guest's disk, build-machine/guest-KEY.img, with its kernel and initramfs beside it,
# and prints the image's path. Two layers, each kept under build-machine/ and keyed by a hash of
# what went into it, so a second run makes nothing that it has:
#   base-KEY/   Debian from debootstrap: systemd, udev, the services the cases talk to and the
#               kit's packages' libraries (KEY: this script and the package list)
#   module/     sensorbox.ko, built against the host's linux-headers-amd64
#   guest-KEY   the base with the kernel's modules, the kit's packages, the sensorbox module and
#               the lab's runner (KEY: the base's and every file added)
# The guest boots the host's linux-image-amd64 with its initramfs (guest-KEY.vmlinuz, .initrd),
# the kernel whose headers the module is built against.
#
#   tests/machine/image.sh BUILD_DIR DEBS_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 debs=$2
suite=bookworm
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}

# The services the cases use, and what the kit's packages need (libmosquitto1, libcap2-bin's
# setcap) without dpkg fetching anything.
packages=systemd-sysv,udev,kmod,procps,mosquitto,mosquitto-clients,
packages+=prometheus-node-exporter,curl,tmux,acl,sudo,libcap2-bin,libmosquitto1,libncurses6
key() { sha256sum "$@" | sha256sum | cut -c1-16; }

base_key=$(printf '%s\n' "$suite" "$packages" | cat - "$0" | sha256sum | cut -c1-16)
base=$build/base-$base_key
if [[ ! -d "$base" ]]; then
  echo "making the guest's Debian in $base (debootstrap, once)" >&2
  rm -rf "$base.tmp"
  debootstrap --variant=minbase --include="$packages" "$suite" "$base.tmp" "$mirror" \
    >"$build/debootstrap.log" 2>&1 || { tail -20 "$build/debootstrap.log" >&2; exit 1; }
  echo lab >"$base.tmp/etc/hostname"
  echo "/dev/vda / ext4 defaults 0 1" >"$base.tmp/etc/fstab"
  # Nobody logs in on the console: the lab's runner has it.
  ln -sf /dev/null "$base.tmp/etc/systemd/system/serial-getty@ttyS0.service"
  chroot "$base.tmp" useradd --create-home --shell /bin/bash ada
  chroot "$base.tmp" apt-get clean
  mv "$base.tmp" "$base"
fi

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

mapfile -t lab_files < <(find "$here/guest" "$here/cases" -type f | sort)
guest_key=$(key "$module" "/boot/vmlinuz-$release" "$debs"/sensorkit_*.deb "${lab_files[@]}" <<<"$base_key")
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
  install -d "$stage/lab/debs" "$stage/lab/cases"
  cp "$debs"/sensorkit_*.deb "$stage/lab/debs/"
  cp "$here"/cases/* "$stage/lab/cases/"
  install -m 755 "$here/guest/run-case" "$stage/lab/run-case"
  install -m 644 "$here/guest/lib.sh" "$stage/lab/lib.sh"
  install -m 644 "$here/guest/lab-runner.service" "$stage/etc/systemd/system/"
  ln -sf ../lab-runner.service "$stage/etc/systemd/system/multi-user.target.wants/"
  cp "/boot/vmlinuz-$release" "$build/guest-$guest_key.vmlinuz"
  cp "/boot/initrd.img-$release" "$build/guest-$guest_key.initrd"
  mkfs.ext4 -q -L lab -d "$stage" "$image.tmp" 3G
  rm -rf "$stage"
  mv "$image.tmp" "$image"
fi
echo "$image"
