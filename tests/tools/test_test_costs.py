"""Tests of tools/test_costs.py, which keeps tests/test_costs.txt in step with a run's lengths."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import test_costs  # noqa: E402

KNOWN = """# The header stays.
# Two lines of it.
rfb.WholeProgramShuffled 1 186.35
qdp.QDPFileClient 1 64.25
net.Loopback/SocketFamily 1 4.00
rfb.VNCClipboard.CopiesText 1 12.00
"""

# CTest's own file: the failed tests' names after "---".
MEASURED = """rfb.WholeProgramShuffled 3 190.00
qdp.QDPFileClient 2 20.00
program_peers.WholeProgramShuffled 1 240.50
program_peers.ToolbarProgram 1 35.00
net.Loopback/SocketFamily 4 1.00
viewer_gui.Quick 1 2.00
broken.WholeProgramShuffled 1 400.00
---
broken.WholeProgramShuffled
"""


class TestCosts(unittest.TestCase):
    def files(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        known, measured = os.path.join(folder.name, "known.txt"), os.path.join(folder.name, "measured.txt")
        for path, text in [(known, KNOWN), (measured, MEASURED)]:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return known, measured

    def test_reading_leaves_out_failed_tests_and_comments(self):
        _known, measured = self.files()
        costs = test_costs.read_costs(measured)
        self.assertNotIn("broken.WholeProgramShuffled", costs)
        self.assertEqual(costs["program_peers.WholeProgramShuffled"], (1, 240.5))
        self.assertEqual(len(costs), 6)

    def test_the_report_names_missing_and_far_off_tests_only(self):
        known, measured = self.files()
        found = test_costs.changes(test_costs.read_costs(known), test_costs.read_costs(measured), 10)
        self.assertEqual([(name, why) for name, _runs, _seconds, why in found],
                         [("program_peers.WholeProgramShuffled", "missing"),
                          ("program_peers.ToolbarProgram", "missing"),
                          ("qdp.QDPFileClient", "was 64.25")])

    def test_merging_adds_updates_drops_and_keeps_the_header_and_the_other_mode(self):
        known, measured = self.files()
        with contextlib.redirect_stdout(io.StringIO()):
            os.environ["QUENDAL_TEST_COSTS"] = known
            try:
                self.assertEqual(test_costs.main(["test_costs.py", "merge", measured]), 0)
            finally:
                del os.environ["QUENDAL_TEST_COSTS"]
        with open(known, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines, [
            "# The header stays.",
            "# Two lines of it.",
            "program_peers.WholeProgramShuffled 1 240.50",
            "rfb.WholeProgramShuffled 1 190.00",
            "program_peers.ToolbarProgram 1 35.00",
            "qdp.QDPFileClient 1 20.00",
            # net.Loopback/SocketFamily ran in 1 s: dropped; viewer_gui.Quick is under 3 s: not added.
            "rfb.VNCClipboard.CopiesText 1 12.00",  # a one-test name of the other mode: kept, after the suites
        ])


if __name__ == "__main__":
    unittest.main()
