#!/usr/bin/env python3
"""Prints the lines that say why tests failed, from CTest's log of a run (Testing/Temporary/LastTest.log).

A failing program's whole output can run to thousands of lines, and a CI page keeps only the start and
the end of a run: this digest, printed at the end, keeps the failure lines of each failed test (the
GoogleTest failures with their expected and actual values, sanitizer reports and their first frames,
time-outs). Usage: failure_digest.py LastTest.log [max_lines]
"""
import re
import sys

FAILURE = re.compile(
    r"(Failure$|^\[  FAILED  \]|^Expected|^  Actual|^Value of|^Which is|^With diff|"
    r"WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
    r"^SUMMARY: |Segmentation fault|Aborted|terminate called|Assertion .* failed)")


def failed_sections(text):
    """Yields (name, output lines) of each test the log says failed."""
    name = None
    output = []
    in_output = False
    for line in text.splitlines():
        header = re.match(r"^[0-9]+/[0-9]+ Test: (.*)$", line)
        if header:
            name, output, in_output = header.group(1), [], False
            continue
        if line == "Output:":
            in_output = True
            continue
        if in_output:
            if line == "<end of output>":
                in_output = False
            elif not line.startswith("-----"):
                output.append(line)
            continue
        if name and line.startswith("Test Failed"):
            yield name, output
            name = None
        elif name and line.startswith("Test Passed"):
            name = None


def digest(output, budget):
    """The failure lines, each with what follows it (a failure's message, a report's first frames)."""
    picked = []
    follow = 0
    for line in output:
        if line.endswith("Failure") or "Sanitizer" in line:
            picked.append(line)
            follow = 6
        elif FAILURE.search(line) or (follow and line.strip()):
            picked.append(line)
            follow = max(0, follow - 1)
        if len(picked) >= budget:
            picked.append("[... more in the test's output]")
            break
    if not picked:  # nothing recognised: the end of the output says most
        picked = output[-min(budget, 15):]
    return picked


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    budget = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    try:
        with open(sys.argv[1], errors="replace") as f:
            text = f.read()
    except OSError as e:
        print(f"no test log to digest: {e}")
        return 0
    sections = list(failed_sections(text))
    if not sections:
        return 0
    each = max(10, budget // len(sections))
    print(f"why {len(sections)} test(s) failed (from {sys.argv[1]}):")
    for name, output in sections:
        print(f"--- {name}")
        for line in digest(output, each):
            print("  " + line[:300])
    return 0


if __name__ == "__main__":
    sys.exit(main())
