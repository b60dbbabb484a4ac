#!/usr/bin/env bash
# Checks the systemd unit and the tmpfiles entry as systemd reads them.
# systemd-analyze verify exits 0 on unknown or misspelt directives and only
# prints a warning, so any output at all is a failure.
# Usage: check_units.sh PACKAGING_DIR DAEMON_BINARY
set -euo pipefail
packaging=$1
binary=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ExecStart must name a file that exists; the installed path does not here.
sed "s|^ExecStart=.*|ExecStart=$binary|" \
  "$packaging/systemd/zivera-vncd.service" > "$work/zivera-vncd.service"
output=$(systemd-analyze verify --man=no "$work/zivera-vncd.service" 2>&1) || {
  echo "systemd-analyze verify failed: $output"; exit 1; }
if [[ -n $output ]]; then
  echo "systemd-analyze verify complained:"; echo "$output"; exit 1
fi
for directive in Type=dbus BusName=org.zivera.VncManager Restart=on-failure \
    StateDirectory=zivera-vncd StateDirectoryMode=0700 NoNewPrivileges=yes \
    ProtectSystem=strict ProtectHome=yes PrivateTmp=yes DevicePolicy=closed \
    "DeviceAllow=/dev/uinput rw" "DeviceAllow=char-drm rw" \
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK"; do
  grep -qxF "$directive" "$work/zivera-vncd.service" || {
    echo "missing: $directive"; exit 1; }
done

root="$work/root"
mkdir "$root"
systemd-tmpfiles --create --root="$root" "$packaging/tmpfiles.d/zivera-vncd.conf"
mode=$(stat -c '%a %U %G' "$root/var/lib/zivera-vncd")
if [[ $mode != "700 root root" ]]; then
  echo "state directory is $mode, expected 700 root root"; exit 1
fi
echo "units ok"
