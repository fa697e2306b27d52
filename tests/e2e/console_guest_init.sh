#!/bin/busybox sh
# The first process of the console display's test guest: loads what the
# guest needs to read the host's files (virtio, 9p), mounts the host's root
# read-only, gives it a /dev, /proc, /sys and a writable /run, and runs the
# guest's script there. The kernel passes velmox_guest, velmox_program and
# velmox_work from its command line.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules/order); do insmod "/modules/$module.ko" || echo "insmod $module failed"; done
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 hostroot /mnt; then
  echo "velmox guest: cannot mount the host's root"
  poweroff -f
fi
mount -t devtmpfs dev /mnt/dev
mount -t proc proc /mnt/proc
mount -t sysfs sys /mnt/sys
mount -t tmpfs run /mnt/run
chroot /mnt /bin/bash "$velmox_guest" "$velmox_program" "$velmox_work"
echo "velmox guest: the script ended with status $?"
poweroff -f
