#!/usr/bin/env bash
# Makes the system accounts the tests of peers that check the system's passwords log in as, where they
# are missing: "rdtest" (danted's SOCKS login, xrdp's session login) and "rdsshtest" (sshd's logins
# for the SSH tunnels). Their passwords are the tests' own (tests/peers/ProxyPeers.h, RdpPeers.h,
# SSHPeers.h) and public, and they have no login shell: make them only on a machine that takes no
# password logins from outside, such as a CI container. scripts/test.sh runs this only when asked
# (QUENDAL_TEST_ACCOUNT=1, which .ci/run sets); without the accounts those tests skip, saying so.
# Needs root.
set -euo pipefail
make_account() {
    local name=$1 password=$2 home=$3
    id "$name" >/dev/null 2>&1 && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "make-test-account: root is needed to add the account $name" >&2
        return 1
    fi
    useradd "$home" -s /usr/sbin/nologin "$name"
    echo "$name:$password" | chpasswd
    echo "made the test account $name"
}
make_account rdtest 'Test-pass-1' -m
make_account rdsshtest 'Ssh-test-pass-1' -M
