#!/usr/bin/env python3
"""Fails when the project's sources include each other in a cycle.

A header and its source file form one unit (NFoo.h + NFoo.cpp = NFoo); a unit depends on every unit
whose header it includes. Any strongly connected group of more than one unit is a cycle: the units
cannot be layered. Also fails when a portable file includes a platform implementation header
(a header under a posix/ folder) from outside a posix/ folder, and when a file outside a qt/ folder,
src/widgets/ (the widget kit), src/ui/, src/app/, src/dialogs/ (the connection dialogs), src/webapi/
(the local HTTP API, which builds on the application) and the tests includes a Qt header (<Q...>):
only those may need Qt. Every library that needs Qt keeps that part in a qt/ folder of its own, built as a library of its own
(foundation/qt/ is foundation_qt, media/imaging/qt/ is media_qt); so a portable file including a
project header from a qt/ folder fails as well, since it would bring Qt in through that header.

The foundation is built in layers, each using only the ones below it (FOUNDATION_LAYERS, lowest
first); a file of a layer that includes a file of a higher layer fails too. This OS's implementations
(posix/) sit above every layer they implement.

A library's files include only headers of the libraries it links (tools/library_graph.py reads the
libraries, their folders and links from the CMake files): its own, those it links, and what those
link publicly (a user of a library reaches what it links publicly, as the linker does). A header of
any other library fails, unless the pair is one of KNOWN_EXCEPTIONS.

Each folder of a library has that library's level (docs/architecture.md): a file includes headers of
folders of its own level and below only. A header of a folder of a higher level fails, whatever the
links say and even when the pair is one of KNOWN_EXCEPTIONS: a known exception is a sideways include
to mend, never an upward one.

Usage: tools/check_include_cycles.py [--top <checkout>] [source-root ...]   (default: src)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import library_graph  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[^>]*)>', re.M)
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")


# The foundation's layer folders, lowest first; "" is the foundation's own folder (the top layer).
FOUNDATION = "src/foundation/"
FOUNDATION_LAYERS = ["core", "text", "containers", "time", "thread", "", "posix"]


def foundation_layer(path):
    """The rank of a foundation file's layer, or None for files outside the foundation library."""
    if not path.startswith(FOUNDATION):
        return None
    rest = path[len(FOUNDATION):]
    folder = rest.split("/")[0] if "/" in rest else ""
    return FOUNDATION_LAYERS.index(folder) if folder in FOUNDATION_LAYERS else None


def units_of(roots, top):
    """Maps each unit (path from the top without its ending) to the files that make it up."""
    units = {}
    for root in roots:
        for folder, _dirs, files in os.walk(os.path.join(top, root)):
            for name in files:
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.relpath(os.path.join(folder, name), top)
                    units.setdefault(os.path.splitext(path)[0], []).append(path)
    return units


def resolve(include, including_file, top, include_dirs):
    here = os.path.dirname(including_file)
    for base in [here] + include_dirs:
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(os.path.join(top, candidate)):
            return candidate
    return None


def strongly_connected(graph):
    """Tarjan's algorithm, iterative; answers the groups of more than one unit."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


# Includes of a header of a library the including file's library does not link, known and allowed
# for now: (including file, included header), paths from the top. Each entry is a fault to mend, not a
# rule; an entry that no longer happens fails the check too, so the list holds exactly what is left.
KNOWN_EXCEPTIONS = {
    # The OpenSSL handle holders are header only and serve the cryptography library as well as the
    # networking core; they belong in a library both link.
    ("src/security/NAESCryptor.cpp", "src/net/openssl/NOpenSSLHandles.h"),
    ("src/security/NDiffieHellman.cpp", "src/net/openssl/NOpenSSLHandles.h"),
    ("src/security/NSHA.cpp", "src/net/openssl/NOpenSSLHandles.h"),
}


def level_problem(graph, levels, path, target):
    """The problem of `path` including `target` of a folder of a higher level, or None."""
    own = graph.owner_of(path)
    theirs = graph.owner_of(target)
    if own is None or theirs is None or own == theirs or own not in levels or theirs not in levels:
        return None
    if levels[theirs] <= levels[own]:
        return None
    return (f"an upward include: {os.path.dirname(path)}/ is on level {levels[own]}, "
            f"{os.path.dirname(target)}/ on level {levels[theirs]}")


def library_problems(graph, path, target, exceptions, exceptions_seen, levels=None):
    """The problem of `path` (a file of the project) including `target`, by the libraries' links and
    the levels of their folders (one line for the pair, naming both where both fail)."""
    upward = level_problem(graph, levels, path, target) if levels is not None else None
    own = graph.owner_of(path)
    theirs = graph.owner_of(target)
    if own is None or theirs is None or own == theirs or graph.targets[own].kind != "library":
        return []
    if theirs in graph.reachable_headers_of(own):
        return []  # what a library links is always below it
    if (path, target) in exceptions:
        exceptions_seen.add((path, target))
        return [f"{path}: includes {target}, {upward} (a known exception may not be upward)"] if upward else []
    problem = f"{path}: the library {own} includes {target} of the library {theirs}, which it does not link"
    return [problem + f" ({upward})" if upward else problem]


def is_platform_header(path):
    return "/posix/" in "/" + path and path.endswith((".h", ".hpp"))


def may_include_qt(path):
    """Qt is for the libraries' Qt layers (qt/ folders), the user interface, the program (with the
    connection dialogs below it and the local HTTP API above it) and tests."""
    wrapped = "/" + path.replace(os.sep, "/")
    return "/qt/" in wrapped or wrapped.startswith(
        ("/src/ui/", "/src/widgets/", "/src/app/", "/src/dialogs/", "/src/webapi/", "/tests/", "/bench/"))


def problems_in(top, roots, exceptions):
    """Every problem of the sources under `roots` (folders from `top`), and the number of units. The
    pairs of `exceptions` are allowed across libraries; a pair that no longer happens is a problem
    when the whole of src/ is read."""
    try:
        graph = library_graph.read_graph(top)
        levels = graph.levels()
    except library_graph.GraphError as error:
        return [f"the libraries cannot be read from the CMake files: {error}"], 0
    exceptions_seen = set()
    include_dirs = ["src", "tests"]
    units = units_of(roots, top)
    units_graph = {unit: set() for unit in units}
    problems = []
    for unit, files in units.items():
        for path in files:
            with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            if not may_include_qt(path):
                for header in QT_INCLUDE.findall(text):
                    problems.append(f"{path}: a file outside the Qt layer includes the Qt header <{header}>")
            for include in INCLUDE.findall(text):
                target = resolve(include, path, top, include_dirs)
                if target is None:
                    continue
                target_unit = os.path.splitext(target)[0]
                if is_platform_header(target) and "/posix/" not in "/" + path:
                    problems.append(f"{path}: a portable file includes the platform header {target}")
                if not may_include_qt(path) and may_include_qt(target) and target.startswith("src/"):
                    problems.append(f"{path}: a file outside the Qt layer includes the Qt-layer header {target}")
                own, theirs = foundation_layer(path), foundation_layer(target)
                if own is not None and theirs is not None and theirs > own:
                    problems.append(f"{path}: a file of a lower foundation layer includes {target}")
                problems.extend(library_problems(graph, path, target, exceptions, exceptions_seen, levels))
                if target_unit != unit and target_unit in units_graph:
                    units_graph[unit].add(target_unit)
    if "src" in roots:
        for path, target in sorted(set(exceptions) - exceptions_seen):
            problems.append(f"{path} no longer includes {target} across libraries: remove the pair from "
                            "KNOWN_EXCEPTIONS in tools/check_include_cycles.py")
    for group in strongly_connected(units_graph):
        problems.append("include cycle between " + str(len(group)) + " units: " + ", ".join(group))
    return problems, len(units)


def main(argv):
    args = argv[1:]
    own_checkout = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    top = own_checkout
    if args[:1] == ["--top"] and len(args) >= 2:
        top = os.path.abspath(args[1])
        args = args[2:]
    # The known exceptions are this checkout's; another tree (a test's) has none.
    exceptions = KNOWN_EXCEPTIONS if os.path.samefile(top, own_checkout) else set()
    problems, unit_count = problems_in(top, args or ["src"], exceptions)
    for line in problems:
        print(line)
    if problems:
        return 1
    print(f"no include cycle among {unit_count} units; each library includes only what it links")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
