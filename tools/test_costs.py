#!/usr/bin/env python3
"""Keeps tests/test_costs.txt, the lengths of the slowest tests, in step with what a run measured.

CTest starts the tests it knows to be long first, so the slow peer tests overlap the short ones
instead of ending a test phase alone; a new tree learns the lengths from tests/test_costs.txt
(scripts/test.sh copies it into the tree's Testing/Temporary/CTestCostData.txt, and the whole-program
runs take their order from it, cmake/Quendal.cmake). A test the file does not know starts at a random
point, so a slow one added since the file was written can end the phase alone.

Usage:
  tools/test_costs.py report <CTestCostData.txt> [--min SECONDS]
      prints the tests of SECONDS or more (default 10) that the file lacks, or whose length it
      gives at less than half or more than twice what the run measured, in the file's form
  tools/test_costs.py merge <CTestCostData.txt> [--min SECONDS]
      writes the run's lengths into tests/test_costs.txt: every test of SECONDS or more (default 3)
      is added or updated, a test the run measured shorter is dropped; the file's other entries stay
      (they may belong to the other way of running tests, one process a suite or one a test)

CTest's cost data: one line a test, "<name> <runs> <seconds>", then a line "---" and the names of
the tests that failed (their lengths are not trusted and are left out here).
"""
import os
import sys

COSTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "test_costs.txt")


def read_costs(path):
    """Maps each test name to (runs, seconds) from a cost file; failed tests are left out."""
    costs, failed = {}, set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    in_failed = False
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        if line.strip() == "---":
            in_failed = True
            continue
        if in_failed:
            failed.add(line.strip())
            continue
        parts = line.split()
        if len(parts) != 3:
            continue
        try:
            costs[parts[0]] = (int(parts[1]), float(parts[2]))
        except ValueError:
            continue
    for name in failed:
        costs.pop(name, None)
    return costs


def is_per_test(name):
    """True for a name of one test ("net.Suite.Test"), false for a suite or whole run ("net.Suite")."""
    return name.split("/")[0].count(".") >= 2


def changes(known, measured, minimum):
    """The measured tests of `minimum` seconds or more that `known` lacks or gives far off."""
    out = []
    for name, (runs, seconds) in sorted(measured.items(), key=lambda item: -item[1][1]):
        if seconds < minimum:
            continue
        if name not in known:
            out.append((name, runs, seconds, "missing"))
            continue
        old = known[name][1]
        if seconds > 2 * old or seconds < old / 2:
            out.append((name, runs, seconds, f"was {old:.2f}"))
    return out


def merged_text(path, measured, minimum):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = [line for line in lines if line.startswith("#")]
    known = read_costs(path)
    for name, (runs, seconds) in measured.items():
        if seconds >= minimum:
            known[name] = (1, seconds)
        else:
            known.pop(name, None)  # measured shorter now: CTest's own figure orders it
    ordered = sorted(known.items(), key=lambda item: (is_per_test(item[0]), -item[1][1], item[0]))
    body = [f"{name} {runs} {seconds:.2f}" for name, (runs, seconds) in ordered]
    return "\n".join(header + body) + "\n"


def main(argv):
    args = argv[1:]
    if len(args) < 2 or args[0] not in ("report", "merge"):
        print(__doc__, file=sys.stderr)
        return 2
    command, data = args[0], args[1]
    minimum = 10.0 if command == "report" else 3.0
    if "--min" in args:
        minimum = float(args[args.index("--min") + 1])
    costs_path = os.environ.get("QUENDAL_TEST_COSTS", COSTS)
    if not os.path.isfile(data):
        print(f"no cost data at {data}", file=sys.stderr)
        return 1
    measured = read_costs(data)
    if command == "report":
        found = changes(read_costs(costs_path), measured, minimum)
        if found:
            print(f"tests of {minimum:g} s or more that tests/test_costs.txt lacks or gives far off "
                  "(tools/test_costs.py merge adds them):")
            for name, runs, seconds, why in found:
                print(f"  {name} {runs} {seconds:.2f}   ({why})")
        else:
            print(f"tests/test_costs.txt knows every test of {minimum:g} s or more of this run")
        return 0
    text = merged_text(costs_path, measured, minimum)
    with open(costs_path, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{costs_path}: written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
