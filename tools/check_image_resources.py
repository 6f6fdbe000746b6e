#!/usr/bin/env python3
"""Lists the images the code loads that the resources lack, and the resource entries without a file.

The images the widget kit loads are named in one table, src/widgets/QDImageNames.h; this check reads
that table, expands "%1" to the numbers 1..count, and looks for each name (and its "_2x" form where the
code may load it) in resources/resources.qrc. It also fails on a file listed in the .qrc that does not
exist, and on code under src/ that passes a string literal straight to qdIconNamed or qdPixmapNamed
instead of a name from the table (such a name would escape this check).
Exit status 0 when all is well, 1 otherwise. Run by CI and by CTest (widgets.ImageResources).
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "src", "widgets", "QDImageNames.h")
QRC = os.path.join(ROOT, "resources", "resources.qrc")


def normalise(path):
    """":images/x.png", ":/images/x.png" and "images/x.png" name the same resource."""
    path = path.lstrip(":")
    return re.sub(r"/+", "/", path).lstrip("/")


def table_names(text):
    constants = dict(re.findall(r'constexpr const char\* (kQD\w+) = "([^"]*)";', text))
    counts = dict(re.findall(r"constexpr int (kQD\w+) = (\d+);", text))
    rows = re.findall(r"\{\s*([^,{}]+),\s*([^,{}]+),\s*([^,{}]+),\s*(true|false)\s*\}", text)

    def value(token, table):
        token = token.strip()
        if token.startswith('"'):
            return token.strip('"')
        if token not in table:
            raise SystemExit("check_image_resources: cannot read %s in %s" % (token, TABLE))
        return table[token]

    names = []
    for folder, name, count, high in rows:
        folder, name = value(folder, constants), value(name, constants)
        count = int(value(count, counts)) if not count.strip().isdigit() else int(count)
        if folder and not folder.endswith(("/", "\\")):
            folder += "/"
        stems = [name.replace("%1", str(i)) for i in range(1, count + 1)] if count else [name]
        for stem in stems:
            names.append(normalise(folder + stem + ".png"))
            if high == "true":
                names.append(normalise(folder + stem + "_2x.png"))
    return names


def literal_loads():
    pattern = re.compile(r"qd(?:Icon|Pixmap)Named\s*\(\s*(?:QString(?:Literal)?\s*\(\s*|QLatin1String\s*\(\s*)?\"")
    found = []
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if pattern.search(line):
                        found.append("%s:%d" % (os.path.relpath(path, ROOT), number))
    return found


def main():
    with open(TABLE, encoding="utf-8") as f:
        wanted = table_names(f.read())
    listed = set()
    problems = []
    for entry in ElementTree.parse(QRC).getroot().iter("file"):
        alias = entry.get("alias") or entry.text
        listed.add(normalise(alias))
        if not os.path.isfile(os.path.join(os.path.dirname(QRC), entry.text)):
            problems.append("listed in resources.qrc but missing on disk: " + entry.text)
    for name in wanted:
        if name not in listed:
            problems.append("loaded by the code but not in the resources: :/" + name)
    for place in literal_loads():
        problems.append("image name not from QDImageNames.h: " + place)
    for problem in problems:
        print(problem)
    if not problems:
        print("check_image_resources: %d images the code loads, all in the resources" % len(wanted))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
