#!/usr/bin/env bash
# Installs what the cluster end-to-end test needs: Slurm (controller, node
# daemon, client tools) and munge, from Debian's packages. The test starts its
# own private daemons in a temporary folder, so none of the system services of
# these packages may stay enabled or running: their start during installation
# is refused (policy-rc.d), and they are disabled and stopped afterwards.
# Only the test command calls this; running or editing images needs none of it.
# Idempotent: when everything is present it only makes sure the services are off.
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

packages=(munge slurmctld slurmd slurm-client)
services=(munge slurmctld slurmd)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup-cluster-tests: installing ${missing[*]}"
  # A policy that refuses every service start while the packages install; an
  # existing policy (container images often have one) is kept as it is.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Lumitag test setup: no service starts during installation.\nexit 101\n' \
      | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    own_policy=1
  fi
  log="$(mktemp)"
  status=0
  { "${sudo_cmd[@]}" apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 || status=$?
  if [ "$own_policy" = 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; fi
  if [ "$status" != 0 ]; then
    cat "$log" >&2
    echo "setup-cluster-tests: package installation failed" >&2
    exit 1
  fi
  rm -f "$log"
fi

# Enabled by the packages' scripts: disabled again, for systemd and for the
# init scripts; stopped when something started them anyway.
for s in "${services[@]}"; do
  if command -v systemctl >/dev/null 2>&1; then
    "${sudo_cmd[@]}" systemctl disable --quiet "$s.service" >/dev/null 2>&1 || true
    if [ -d /run/systemd/system ]; then
      "${sudo_cmd[@]}" systemctl stop "$s.service" >/dev/null 2>&1 || true
    fi
  fi
  if [ -x "/etc/init.d/$s" ]; then
    "${sudo_cmd[@]}" update-rc.d -f "$s" disable >/dev/null 2>&1 || true
    if [ ! -d /run/systemd/system ] && "/etc/init.d/$s" status >/dev/null 2>&1; then
      "${sudo_cmd[@]}" "/etc/init.d/$s" stop >/dev/null 2>&1 || true
    fi
  fi
done
