#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not yet installed.
# Idempotent: does nothing when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

# The system account that peers checking the system's passwords (danted) accept in the tests. Made only
# when this runs as root (CI containers), without a login shell; QUENDAL_TEST_ACCOUNT=0 skips it. Tests
# that need it skip themselves, saying so, when it is missing. Never on a machine that accepts password
# logins from outside.
ensure_test_account() {
    [ "${QUENDAL_TEST_ACCOUNT:-1}" != 0 ] && [ "$(id -u)" = 0 ] || return 0
    id rdtest >/dev/null 2>&1 && return 0
    useradd -m -s /usr/sbin/nologin rdtest
    echo 'rdtest:Test-pass-1' | chpasswd
}

if [ ${#missing[@]} -eq 0 ]; then
    ensure_test_account
    exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
# Some packages are servers the tests start themselves on loopback ports (tinyproxy, danted): keep
# their install scripts from starting them as system services, by a policy file that lives only as
# long as this install (one that is already there is left alone).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_test_account
