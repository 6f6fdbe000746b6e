#!/usr/bin/env python3
"""Writes a few small seed inputs for each fuzz target into DIR/<target>/ (made by tools other than
the code under test)."""
import datetime
import json
import os
import plistlib
import sys

out = sys.argv[1]
sample = {
    "name": "computer", "port": 5900, "big": 2**63 + 5, "negative": -70000, "ratio": 0.25, "on": True,
    "when": datetime.datetime(1999, 12, 31, 23, 59, 59), "blob": b"\x00\x01\x02\xff",
    "list": ["a", "caf\u00e9", "\U0001F600", [], {}], "nested": {"deeper": [{"x": 1}]},
}
seeds = {
    "bplist": {"sample": plistlib.dumps(sample, fmt=plistlib.FMT_BINARY),
               "array": plistlib.dumps([1, "x", 2.5, b"", False] * 3, fmt=plistlib.FMT_BINARY)},
    "xmlplist": {"sample": plistlib.dumps(sample, fmt=plistlib.FMT_XML),
                 "array": plistlib.dumps([1, "x", 2.5, b"", False], fmt=plistlib.FMT_XML)},
    "json": {"sample": json.dumps({"a": [1, 2.5, True, None, "\u00e9\ud83d\ude00"], "b": {"c": -1}}).encode(),
             "number": b"-12.5e3"},
    "xmltree": {"feed": b'<?xml version="1.0"?><rss version="2.0"><channel><item><title>T &amp; U</title>'
                        b'<enclosure url="u" length="1"/><![CDATA[x]]></item></channel></rss>'},
}
for target, files in seeds.items():
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
