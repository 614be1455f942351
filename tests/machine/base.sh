#!/usr/bin/env bash
# Makes the guest's Debian, BUILD_DIR/base-KEY/, with debootstrap from the host's Debian mirror,
# unless it is there, and prints its path. KEY is a hash of this script, so a change here makes
# a new one, and the older ones are removed. It holds systemd, udev, the services the cases talk to (mosquitto, the node
# exporter), the tools of the cases and what the kit's packages need (libmosquitto1, setcap)
# without dpkg fetching anything; a user ada, in no group of the kit's, is the normal user.
#
#   tests/machine/base.sh BUILD_DIR
set -euo pipefail
build=$1
suite=bookworm
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
packages=systemd-sysv,udev,kmod,procps,mosquitto,mosquitto-clients,
packages+=prometheus-node-exporter,curl,tmux,acl,sudo,libcap2-bin,libmosquitto1,libncurses6

base=$build/base-$(sha256sum "$0" | cut -c1-16)
if [[ ! -d "$base" ]]; then
  echo "making the guest's Debian in $base (debootstrap, once)" >&2
  rm -rf "$build"/base-*
  debootstrap --variant=minbase --include="$packages" "$suite" "$base.tmp" "$mirror" \
    >"$build/debootstrap.log" 2>&1 || { tail -20 "$build/debootstrap.log" >&2; exit 1; }
  echo lab >"$base.tmp/etc/hostname"
  echo "/dev/vda / ext4 defaults 0 1" >"$base.tmp/etc/fstab"
  chroot "$base.tmp" useradd --create-home --shell /bin/bash ada
  chroot "$base.tmp" apt-get clean
  mv "$base.tmp" "$base"
fi
echo "$base"
