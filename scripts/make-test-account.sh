#!/usr/bin/env bash
# Makes the system account "rdtest" that the tests of peers checking the system's passwords (danted's
# SOCKS login, xrdp's session login) log in as, when it is missing. Its password is the tests' own
# ("Test-pass-1", tests/peers/ProxyPeers.h and RdpPeers.h) and public, and it has no login shell: make
# it only on a machine that takes no password logins from outside, such as a CI container.
# scripts/test.sh runs this only when asked (QUENDAL_TEST_ACCOUNT=1, which .ci/run sets); without the
# account those tests skip, saying so. Needs root.
set -euo pipefail
id rdtest >/dev/null 2>&1 && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "make-test-account: root is needed to add the account rdtest" >&2
    exit 1
fi
useradd -m -s /usr/sbin/nologin rdtest
echo 'rdtest:Test-pass-1' | chpasswd
echo "made the test account rdtest"
