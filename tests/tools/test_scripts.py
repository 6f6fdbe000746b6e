"""Tests of what the set-up scripts do to the machine: scripts/install-deps.sh (which scripts/run.sh
runs) installs packages and nothing else; the system test account is made only when the test command
is asked to (scripts/test.sh with QUENDAL_TEST_ACCOUNT=1, scripts/make-test-account.sh).

The scripts run with the system's commands they call (dpkg-query, apt-get, id, useradd, chpasswd,
sudo) replaced by recording fakes on PATH, as root with the account missing: nothing on the machine
changes.

Run: python3 -m unittest discover -s tests/tools   (CI runs it with the first checks)
"""
import os
import stat
import subprocess
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")

# Each fake appends its name and arguments to $CALLS; dpkg-query says "installed" unless the package
# is named in $MISSING; id says root, and that rdtest does not exist.
FAKES = {
    "dpkg-query": """\
        echo "dpkg-query $*" >>"$CALLS"
        for p in $MISSING; do [ "${@: -1}" = "$p" ] && exit 1; done
        printf 'install ok installed'
    """,
    "apt-get": 'echo "apt-get $*" >>"$CALLS"',
    "sudo": 'echo "sudo $*" >>"$CALLS"; "$@"',
    "tee": 'echo "tee $*" >>"$CALLS"; cat >/dev/null',
    "chmod": 'echo "chmod $*" >>"$CALLS"',
    "rm": 'echo "rm $*" >>"$CALLS"',
    "id": """\
        echo "id $*" >>"$CALLS"
        [ "$1" = "-u" ] && { echo 0; exit 0; }
        exit 1
    """,
    "useradd": 'echo "useradd $*" >>"$CALLS"',
    "chpasswd": 'echo "chpasswd" >>"$CALLS"; cat >/dev/null',
}


class SetUpScripts(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.folder.name, "bin")
        os.mkdir(self.bin)
        for name, body in FAKES.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/bash\n" + textwrap.dedent(body))
            os.chmod(path, stat.S_IRWXU)
        self.calls = os.path.join(self.folder.name, "calls")
        open(self.calls, "w").close()

    def tearDown(self):
        self.folder.cleanup()

    def run_script(self, name, missing="", extra_env=None):
        env = dict(os.environ, PATH=self.bin + ":/usr/bin:/bin", CALLS=self.calls, MISSING=missing)
        env.update(extra_env or {})
        result = subprocess.run(["/bin/bash", os.path.join(SCRIPTS, name)], env=env,
                                capture_output=True, text=True, timeout=60)
        with open(self.calls) as f:
            return result, f.read().splitlines()

    def test_installing_packages_makes_no_account(self):
        for missing in ("", "xrdp x11vnc"):
            with self.subTest(missing=missing):
                open(self.calls, "w").close()
                result, calls = self.run_script("install-deps.sh", missing)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([c for c in calls if c.startswith(("useradd", "chpasswd"))], [])
                installs = [c for c in calls if c.startswith("apt-get install")]
                if missing:
                    self.assertEqual(len(installs), 1, calls)
                    self.assertEqual(set(installs[0].split()[-2:]), {"xrdp", "x11vnc"}, installs)
                else:
                    self.assertEqual(installs, [])

    def test_the_account_is_made_when_asked(self):
        result, calls = self.run_script("make-test-account.sh")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("useradd -m -s /usr/sbin/nologin rdtest", calls)
        self.assertIn("useradd -M -s /usr/sbin/nologin rdsshtest", calls)
        self.assertEqual(calls.count("chpasswd"), 2)


if __name__ == "__main__":
    unittest.main()
