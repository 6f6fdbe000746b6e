#!/usr/bin/env python3
"""The project's libraries, their folders and their link dependencies, read from the CMake files.

Reads src/CMakeLists.txt and the folders it adds, in order: every `quendal_library(<name> SOURCES ...
DEPENDS ...)`, every `target_link_libraries(<name> ...)` and every `add_executable(<name> ...)`.
A library owns the folders its sources are taken from (`file(GLOB ...)` patterns and plain file
names); a header belongs to the library that owns its folder, or the nearest folder above it.

It reads the text rather than a configured tree so that CI's first checks (tools/check_include_cycles.py
and the architecture page) run before anything is built, and a developer runs them on a fresh
checkout. The reader is strict: a construct it cannot read where a library is declared (a generator
expression, a variable it does not know) stops it with the file and the text, rather than being
guessed. The CMake files themselves write the graph as CMake sees it (cmake/Quendal.cmake, into
<build>/library_graph.txt), and a CTest test compares the two (`--compare`).

A library's level: 0 when it links no library of the project, otherwise one more than the highest
level among the libraries it links.

The architecture page (docs/architecture.md) holds parts generated from the CMake files, each between
a pair of markers (`<!-- generated: <part> ... -->` and `<!-- end of generated: <part> -->`): the
program and what it links, the level bands, the table of libraries and the reading list (the pages of
docs/ with their titles). Everything outside the markers is written by hand. The page's code
citations (`Class::function`, `src/path/File.cpp:123`, or `:123` for the file cited last on the same
line) are checked against the current tree: the named function must be defined within a few lines of
the cited line.

Usage:
  tools/library_graph.py                       prints the libraries by level
  tools/library_graph.py --write-docs          rewrites the generated parts of docs/architecture.md and
                                               moves each code citation to the line its function is
                                               defined on now (and to the one file of the same name
                                               when the cited file has moved)
  tools/library_graph.py --check               fails when a generated part of docs/architecture.md is
                                               not the one the CMake files give, when a library is
                                               missing from it or from the README's layout, when
                                               src/CMakeLists.txt does not add the folders level by
                                               level, or when a code citation of the page names a file
                                               that does not define its function within a few lines of
                                               the cited one
  tools/library_graph.py --compare <file>      fails when CMake's own graph (<build>/library_graph.txt)
                                               differs from the one read here
Options: --top <folder> reads another checkout (the tools' tests use small trees of their own).
"""
import os
import re
import sys

COMMAND = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")
VARIABLE = re.compile(r"\$\{([A-Za-z0-9_]+)\}")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}
SOURCE_ENDINGS = (".cpp", ".cc", ".c", ".h", ".hpp")

# Stands for the build tree in expanded paths: generated files are not sources of a folder.
BUILD_FOLDER = "<build>/"

DOCS_PAGE = "docs/architecture.md"
DOCS_FOLDER = "docs"
README = "README.md"
# The generated parts of the architecture page, in the order they stand on it.
GENERATED_PARTS = ("program", "levels", "libraries", "reading list")
# How far (in lines) a cited line may be from the line its function is defined on.
CITATION_SLACK = 3


def begin_marker(part):
    return f"<!-- generated: {part} (tools/library_graph.py --write-docs writes it from the tree; do not edit) -->"


def end_marker(part):
    return f"<!-- end of generated: {part} -->"


class GraphError(Exception):
    """A CMake file the reader cannot read with certainty."""


class Target:
    """A library or a program of the project."""

    def __init__(self, name, kind, cmake_file):
        self.name = name
        self.kind = kind  # "library", "program" or "module" (a shared library loaded at run time)
        self.cmake_file = cmake_file  # path from the top, for messages
        self.folders = []  # source folders (paths from the top, no trailing slash), in order
        self.files = []  # sources named one by one (paths from the top)
        self.public = []  # project targets linked PUBLIC or INTERFACE, in order
        self.private = []  # project targets linked PRIVATE
        self.external = []  # everything else linked (imported targets, system libraries)

    def depends(self):
        seen = []
        for name in self.public + self.private:
            if name not in seen:
                seen.append(name)
        return seen


class Graph:
    def __init__(self, top):
        self.top = top
        self.targets = {}  # name -> Target, in the order the CMake files declare them
        self.folder_order = []  # the folders src/CMakeLists.txt adds, in its order (paths from the top)
        self._reachable = {}
        self._file_owners = None
        self._folder_owners = None

    def libraries(self):
        return [t for t in self.targets.values() if t.kind == "library"]

    def library_names(self):
        return [t.name for t in self.libraries()]

    def levels(self):
        """Maps each library to its level; raises GraphError on a cycle or an unknown library."""
        levels, visiting = {}, set()

        def level_of(name, path):
            if name in levels:
                return levels[name]
            if name in visiting:
                raise GraphError("the libraries link each other in a cycle: " + " -> ".join(path + [name]))
            visiting.add(name)
            deps = self.targets[name].depends()
            for dep in deps:
                if dep not in self.targets or self.targets[dep].kind != "library":
                    raise GraphError(f"{name} links {dep}, which is not a library of the project")
            level = 1 + max((level_of(dep, path + [name]) for dep in deps), default=-1)
            visiting.discard(name)
            levels[name] = level
            return level

        for name in self.library_names():
            level_of(name, [])
        return levels

    def public_closure(self, name):
        """The libraries whose headers a user of `name` reaches through its public links, with it."""
        closure, work = set(), [name]
        while work:
            current = work.pop()
            if current in closure:
                continue
            closure.add(current)
            work.extend(self.targets[current].public)
        return closure

    def reachable_headers_of(self, name):
        """The libraries whose headers the sources of `name` may include: its own, those it links
        (publicly or privately) and what those give their users publicly."""
        if name not in self._reachable:
            allowed = {name}
            for dep in self.targets[name].depends():
                allowed |= self.public_closure(dep)
            self._reachable[name] = allowed
        return self._reachable[name]

    def owner_of(self, path):
        """The target whose sources hold `path` (a path from the top), or None. A file a target names
        on its own belongs to it; otherwise the library owning the file's folder, or the nearest
        folder above it."""
        if self._file_owners is None:
            self._file_owners, self._folder_owners = {}, {}
            for target in self.targets.values():
                for file in target.files:
                    self._file_owners.setdefault(file, target.name)
                if target.kind == "library":
                    for folder in target.folders:
                        self._folder_owners.setdefault(folder, target.name)
        path = path.replace(os.sep, "/")
        if path in self._file_owners:
            return self._file_owners[path]
        folder = os.path.dirname(path)
        while folder:
            if folder in self._folder_owners:
                return self._folder_owners[folder]
            folder = os.path.dirname(folder)
        return None


def strip_comments(text):
    """Removes `#` comments (outside quoted strings) from a CMake file's text."""
    out, i, quoted = [], 0, False
    while i < len(text):
        c = text[i]
        if quoted:
            out.append(c)
            if c == "\\" and i + 1 < len(text):
                out.append(text[i + 1])
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            out.append(c)
        elif c == "#":
            if text.startswith("#[[", i) or text.startswith("#[=", i):
                raise GraphError("bracket comments are not read")
            while i < len(text) and text[i] != "\n":
                i += 1
            continue
        else:
            out.append(c)
        i += 1
    return "".join(out)


def commands(text):
    """Yields (name, [arguments]) for each command call of a CMake file, in order."""
    text = strip_comments(text)
    position = 0
    while True:
        match = COMMAND.search(text, position)
        if not match:
            return
        depth, i = 1, match.end()
        while i < len(text) and depth:
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
            i += 1
        if depth:
            raise GraphError("unbalanced parentheses after " + match.group(1))
        body = text[match.end():i - 1]
        yield match.group(1).lower(), arguments(body)
        position = i


def arguments(body):
    """Splits a command's arguments on white space, keeping quoted arguments whole (unquoted)."""
    args, i = [], 0
    while i < len(body):
        if body[i].isspace():
            i += 1
            continue
        if body[i] == '"':
            end = i + 1
            while end < len(body) and body[end] != '"':
                end += 2 if body[end] == "\\" else 1
            args.append(body[i + 1:end])
            i = end + 1
            continue
        end = i
        depth = 0
        while end < len(body) and (depth or not body[end].isspace()):
            if body[end] == "(":
                depth += 1
            elif body[end] == ")":
                depth -= 1
            end += 1
        args.append(body[i:end])
        i = end
    return args


class FileReader:
    """Reads one CMakeLists.txt into the graph."""

    def __init__(self, graph, folder, inherited=None):
        self.graph = graph
        self.folder = folder  # path from the top ("" for the top)
        self.cmake_file = os.path.join(folder, "CMakeLists.txt")
        self.variables = dict(inherited or {})  # a folder sees its parent's variables, as in CMake
        self.variables.update({
            "CMAKE_CURRENT_SOURCE_DIR": [os.path.join(graph.top, folder)],
            "PROJECT_SOURCE_DIR": [graph.top],
            "CMAKE_SOURCE_DIR": [graph.top],
            "CMAKE_CURRENT_BINARY_DIR": [BUILD_FOLDER + folder],
            "CMAKE_BINARY_DIR": [BUILD_FOLDER],
        })
        self.unknown = set()  # variables set by commands this reader does not follow

    def fail(self, message):
        raise GraphError(f"{self.cmake_file}: {message}")

    def expand(self, args, where):
        """Expands ${...}; a variable this file did not set is an error in `where` unless allowed."""
        out = []
        for arg in args:
            if "$<" in arg:
                self.fail(f"{where}: a generator expression ({arg}) cannot be read")
            names = VARIABLE.findall(arg)
            if not names:
                out.append(arg)
                continue
            if arg == "${" + names[0] + "}" and names[0] in self.variables:
                out.extend(self.variables[names[0]])
                continue
            text = arg
            for name in names:
                if name not in self.variables or len(self.variables[name]) != 1:
                    self.fail(f"{where}: the variable {name} cannot be read here")
                text = text.replace("${" + name + "}", self.variables[name][0])
            out.append(text)
        return out

    def read(self):
        path = os.path.join(self.graph.top, self.cmake_file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            calls = list(commands(text))
        except GraphError as error:
            self.fail(str(error))
        for name, args in calls:
            handler = getattr(self, "on_" + name, None)
            if handler:
                handler(args)

    def on_add_subdirectory(self, args):
        sub = os.path.normpath(os.path.join(self.folder, args[0])).replace(os.sep, "/")
        if not self.folder and sub != "src":
            return  # the top's other folders (tools, tests, benchmarks) declare no library
        if self.folder == "src":
            self.graph.folder_order.append(sub)
        FileReader(self.graph, sub, self.variables).read()

    def on_set(self, args):
        if not args:
            return
        values = [a for a in args[1:] if a not in ("CACHE", "PARENT_SCOPE")]
        if "CACHE" in args[1:]:
            self.unknown.add(args[0])
            return
        try:
            self.variables[args[0]] = self.expand(values, "set")
        except GraphError:
            self.unknown.add(args[0])
            self.variables.pop(args[0], None)

    def on_file(self, args):
        if len(args) >= 2 and args[0] in ("GLOB", "GLOB_RECURSE"):
            if args[0] == "GLOB_RECURSE":
                self.fail("file(GLOB_RECURSE ...) is not read: name the folders")
            patterns = [a for a in args[2:] if a not in ("CONFIGURE_DEPENDS", "LIST_DIRECTORIES", "true", "false")]
            self.variables[args[1]] = [os.path.join(self.graph.top, self.folder, p)
                                       for p in self.expand(patterns, "file(GLOB)")]

    def on_qt5_add_resources(self, args):
        # Qt's resource compiler writes its sources into the build tree.
        self.variables[args[0]] = [BUILD_FOLDER + self.folder + "/qrc_" + args[0] + ".cpp"]

    def on_list(self, args):
        # list(APPEND <var> ...) adds sources; list(REMOVE_ITEM <var> <file>) is not followed: the file
        # stays in the folder's library unless a program names it on its own.
        if len(args) >= 2 and args[0] == "APPEND":
            try:
                added = self.expand(args[2:], "list(APPEND)")
            except GraphError:
                self.unknown.add(args[1])
                self.variables.pop(args[1], None)
                return
            folder = os.path.join(self.graph.top, self.folder)
            self.variables[args[1]] = self.variables.get(args[1], []) + [
                a if os.path.isabs(a) or a.startswith(BUILD_FOLDER) else os.path.join(folder, a) for a in added]

    def on_target_sources(self, args):
        name = self.expand(args[:1], "target_sources")[0]
        if name not in self.graph.targets:
            self.fail(f"target_sources({name}) before {name} is declared")
        items = [a for a in args[1:] if a not in LINK_KEYWORDS]
        self.sources(self.graph.targets[name], self.expand(items, f"target_sources({name})"))

    def sources(self, target, items):
        for item in items:
            if item.startswith(BUILD_FOLDER):
                continue  # generated in the build tree
            absolute = item if os.path.isabs(item) else os.path.join(self.graph.top, self.folder, item)
            relative = os.path.relpath(absolute, self.graph.top).replace(os.sep, "/")
            if relative.startswith(".."):
                continue
            folder = os.path.dirname(relative)
            if "*" in os.path.basename(relative):
                if "*" in folder:
                    self.fail(f"{target.name}: a pattern with a wild folder ({item}) is not read")
            elif relative.endswith(SOURCE_ENDINGS):
                target.files.append(relative)
            else:
                continue
            if folder not in target.folders:
                target.folders.append(folder)

    def add(self, name, kind):
        if name in self.graph.targets:
            self.fail(f"{name} is declared twice (also in {self.graph.targets[name].cmake_file})")
        target = Target(name, kind, self.cmake_file)
        self.graph.targets[name] = target
        return target

    def on_quendal_library(self, args):
        if not args:
            self.fail("quendal_library() without a name")
        name = self.expand(args[:1], "quendal_library")[0]
        target = self.add(name, "library")
        section, sources, depends = None, [], []
        for arg in args[1:]:
            if arg in ("SOURCES", "DEPENDS"):
                section = arg
            elif section == "SOURCES":
                sources.append(arg)
            elif section == "DEPENDS":
                depends.append(arg)
            else:
                self.fail(f"quendal_library({name}): {arg} comes before SOURCES or DEPENDS")
        self.sources(target, self.expand(sources, f"quendal_library({name}) SOURCES"))
        self.link(target, "PUBLIC", self.expand(depends, f"quendal_library({name}) DEPENDS"))

    def on_add_executable(self, args):
        name = self.expand(args[:1], "add_executable")[0]
        target = self.add(name, "program")
        self.sources(target, self.expand([a for a in args[1:] if a not in ("WIN32", "MACOSX_BUNDLE")],
                                         f"add_executable({name})"))

    def on_add_library(self, args):
        # A module the program loads at run time (dlopen) is not linked by anyone, so it has no level:
        # it is read like a program. Static and shared libraries are declared with quendal_library().
        if len(args) < 2 or args[1] != "MODULE":
            self.fail("add_library() under src/: declare libraries with quendal_library()")
        name = self.expand(args[:1], "add_library")[0]
        target = self.add(name, "module")
        self.sources(target, self.expand(args[2:], f"add_library({name} MODULE)"))

    def on_target_link_libraries(self, args):
        name = self.expand(args[:1], "target_link_libraries")[0]
        if name not in self.graph.targets:
            self.fail(f"target_link_libraries({name}) before {name} is declared")
        visibility = "PUBLIC"
        items = []
        for arg in args[1:]:
            if arg in LINK_KEYWORDS:
                if items:
                    self.link(self.graph.targets[name], visibility, items)
                visibility, items = arg, []
            else:
                items.append(arg)
        rest = []
        for item in items:
            names = VARIABLE.findall(item)
            if names and item == "${" + names[0] + "}" and names[0] not in self.variables:
                rest.append(item)  # a found library (find_library), outside the project
            else:
                rest.extend(self.expand([item], f"target_link_libraries({name})"))
        self.link(self.graph.targets[name], visibility, rest)

    def link(self, target, visibility, items):
        for item in items:
            if "::" in item or item.startswith(("${", "-", "/")):
                target.external.append(item)
            elif visibility == "PRIVATE":
                target.private.append(item)
            else:
                target.public.append(item)


def read_graph(top):
    """The project's targets as the CMake files under src/ declare them."""
    graph = Graph(os.path.abspath(top))
    FileReader(graph, "").read()
    known = set(graph.targets)
    for target in graph.targets.values():
        for dep in target.depends():
            if dep not in known:
                raise GraphError(f"{target.cmake_file}: {target.name} links {dep}, which no CMake file "
                                 "under src/ declares (an outside library is linked by its imported "
                                 "target, Name::Name)")
    graph.levels()  # fails on a cycle
    return graph


def main_folder(target):
    return target.folders[0] if target.folders else os.path.dirname(target.cmake_file)


def level_table(graph):
    """The libraries by level, lowest first."""
    levels = graph.levels()
    lines = ["| level | library | folders | links |", "|---:|---|---|---|"]
    for level in range(max(levels.values()) + 1):
        names = sorted(n for n in levels if levels[n] == level)
        for name in names:
            target = graph.targets[name]
            folders = ", ".join(f"`{f}/`" for f in target.folders) or f"`{os.path.dirname(target.cmake_file)}/`"
            links = ", ".join(sorted(target.public)) or "none"
            if target.private:
                links += " (private: " + ", ".join(sorted(target.private)) + ")"
            lines.append(f"| {level} | `{name}` | {folders} | {links} |")
    count = len(levels)
    summary = f"{count} libraries on {max(levels.values()) + 1} levels."
    return "\n".join([summary, "", *lines])


def linked_closure(graph, names):
    """The libraries reached from `names` through every link, public or private."""
    closure, work = set(), list(names)
    while work:
        current = work.pop()
        if current in closure or graph.targets[current].kind != "library":
            continue
        closure.add(current)
        work.extend(graph.targets[current].depends())
    return closure


def code_list(names):
    return ", ".join(f"`{n}`" for n in names)


def program_text(graph):
    """The programs and run-time modules, the libraries each links directly and how many it links in all."""
    count = len(graph.libraries())
    lines = []
    for kind, what in (("program", "the program"), ("module", "the module")):
        for target in graph.targets.values():
            if target.kind != kind:
                continue
            direct = [n for n in target.depends() if graph.targets[n].kind == "library"]
            linked = linked_closure(graph, direct)
            sources = code_list(target.files) if target.files else code_list(f + "/" for f in target.folders)
            loaded = ", loaded at run time" if kind == "module" else ""
            lines.append(f"- {what} `{target.name}` ({sources}){loaded}: {len(direct)} of the {count} libraries "
                         f"linked directly ({code_list(direct) or 'none'}), {len(linked)} in all")
    return "\n".join(lines)


def level_bands(graph):
    """The top folders (`src/<folder>/`) of each level's libraries; neighbouring levels with the same
    folders share a line."""
    levels = graph.levels()
    rows = []
    for level in range(max(levels.values()) + 1):
        folders = sorted({main_folder(graph.targets[n]).split("/")[1] for n in levels if levels[n] == level})
        if rows and rows[-1][2] == folders:
            rows[-1][1] = level
        else:
            rows.append([level, level, folders])
    lines = ["| levels | libraries of |", "|---|---|"]
    for first, last, folders in rows:
        span = str(first) if first == last else f"{first} to {last}"
        lines.append(f"| {span} | " + ", ".join(f"`src/{f}/`" for f in folders) + " |")
    return "\n".join(lines)


def page_title(top, path):
    """The first heading of a page, without its #."""
    try:
        with open(os.path.join(top, path), encoding="utf-8") as f:
            for line in f:
                if line.startswith("# "):
                    return line[2:].strip()
    except OSError:
        pass
    return ""


def reading_list(top):
    """Every page of docs/ but the architecture page, with its title."""
    folder = os.path.join(top, DOCS_FOLDER)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".md")) if os.path.isdir(folder) else []
    lines = ["| page | subject |", "|---|---|"]
    for name in names:
        path = f"{DOCS_FOLDER}/{name}"
        if path != DOCS_PAGE:
            lines.append(f"| `{path}` | {page_title(top, path) or name} |")
    return "\n".join(lines)


def generated_parts(graph, top):
    """Each generated part of the architecture page, by name."""
    return {
        "program": program_text(graph),
        "levels": level_bands(graph),
        "libraries": level_table(graph),
        "reading list": reading_list(top),
    }


def part_span(page, part):
    """(start, end) of a generated part's text between its markers, or None when they are missing."""
    begin, end = begin_marker(part), end_marker(part)
    start = page.find(begin)
    stop = page.find(end, start + 1) if start >= 0 else -1
    if start < 0 or stop < 0 or page.count(begin) != 1 or page.count(end) != 1:
        return None
    return start + len(begin), stop


def replace_generated(page, parts):
    """The page with each generated part replaced; raises GraphError when a part's markers are missing."""
    for part in GENERATED_PARTS:
        span = part_span(page, part)
        if span is None:
            raise GraphError(f"{DOCS_PAGE} lacks the markers of its generated part \"{part}\"")
        page = page[:span[0]] + "\n" + parts[part] + "\n" + page[span[1]:]
    return page


def read_text(top, relative):
    with open(os.path.join(top, relative), encoding="utf-8") as f:
        return f.read()


def check(graph, top):
    """The problems found in the architecture page, the README's layout and the order of
    src/CMakeLists.txt; an empty list when all agree with the CMake files."""
    problems = []
    levels = graph.levels()
    try:
        page = read_text(top, DOCS_PAGE)
    except OSError:
        return [f"{DOCS_PAGE} is missing"]
    parts = generated_parts(graph, top)
    missing = [part for part in GENERATED_PARTS if part_span(page, part) is None]
    if missing:
        return [f"{DOCS_PAGE} lacks the markers of its generated part \"{part}\"" for part in missing]
    span = part_span(page, "libraries")
    for name in graph.library_names():
        if f"| `{name}` |" not in page[span[0]:span[1]]:
            problems.append(f"{DOCS_PAGE}: the library {name} is missing from the table of libraries")
    for part in GENERATED_PARTS:
        span = part_span(page, part)
        if page[span[0]:span[1]] != "\n" + parts[part] + "\n":
            problems.append(f"{DOCS_PAGE}: the generated part \"{part}\" is not the one the tree gives "
                            "(run tools/library_graph.py --write-docs)")
    problems.extend(code_reference_problems(top, page))
    try:
        readme = read_text(top, README)
    except OSError:
        readme = ""
    for target in graph.libraries():
        folder = main_folder(target)
        if f"`{folder}/`" not in readme:
            problems.append(f"{README}: the layout table lacks {folder}/ (library {target.name})")
    if DOCS_PAGE not in readme:
        problems.append(f"{README}: the layout does not point to {DOCS_PAGE}")
    # src/CMakeLists.txt adds the folders level by level: a folder's place is the lowest level among
    # the libraries declared in it.
    folder_level = {}
    for target in graph.libraries():
        folder = os.path.dirname(target.cmake_file)
        folder_level[folder] = min(folder_level.get(folder, levels[target.name]), levels[target.name])
    previous = ("", -1)
    for folder in graph.folder_order:
        if folder not in folder_level:
            continue
        if folder_level[folder] < previous[1]:
            problems.append(f"src/CMakeLists.txt: {folder} (level {folder_level[folder]}) comes after "
                            f"{previous[0]} (level {previous[1]}); add the folders level by level")
        previous = (folder, folder_level[folder])
    return problems


# A code citation of the architecture page: a function in backticks, then (after a comma, " in " or an
# opening parenthesis) its file and line in backticks; `:123` alone is a line of the file cited last on
# the same line of the page.
CITATION = re.compile(r"`(?P<name>[A-Za-z_~][\w:~]*)`(?:,\s*|\s+in\s+|\s*\(\s*)`(?P<path>src/[^`:\s]+)?:(?P<line>\d+)`")
# Anything in backticks that looks like a citation, named or not.
ANY_CITATION = re.compile(r"`(?:src/[^`:\s]+)?:\d+`")
# What may stand between a function's parameter list and its body.
AFTER_PARAMETERS = re.compile(r"(?:\s|const\b|noexcept\b|override\b|final\b|volatile\b|&)*")


class Citation:
    def __init__(self, page_line, name, path, line, start, end):
        self.page_line = page_line  # 1-based line of the page
        self.name = name
        self.path = path
        self.line = line
        self.start, self.end = start, end  # the span of `path:line` (or `:line`) in the page's line


def citations(page):
    """(citations, problems): every code citation of the page, and the problems of reading them (a
    file:line with no function named, a line number with no file before it)."""
    found, problems = [], []
    for number, text in enumerate(page.split("\n"), 1):
        last_path = None
        named = set()
        for match in CITATION.finditer(text):
            path = match.group("path") or last_path
            # The opening backtick of `path:line` (or of `:line`).
            cited_at = match.start("line") - 2 - len(match.group("path") or "")
            named.add(cited_at)
            if path is None:
                problems.append(f"{DOCS_PAGE}:{number}: `:{match.group('line')}` (for {match.group('name')}) "
                                "follows no file")
                continue
            last_path = path
            found.append(Citation(number, match.group("name"), path, int(match.group("line")),
                                  cited_at, match.end() - 1))
        for match in ANY_CITATION.finditer(text):
            if match.start() not in named:
                problems.append(f"{DOCS_PAGE}:{number}: {match.group(0)} names no function (write "
                                "`function`, `file:line`)")
    return found, problems


def blank_comments(text):
    """The text with // and /* */ comments replaced by spaces, keeping every line where it was."""
    def spaces(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    return re.sub(r"/\*.*?\*/|//[^\n]*", spaces, text, flags=re.S)


def definition_lines(text, name):
    """The lines (1-based) of `text` where the function `name` (`Owner::function` or `function`) is
    defined: its name, its parameter list and then its body or constructor initialisers."""
    function = name.split("::")[-1]
    owner = name.split("::")[-2] if "::" in name else None
    code = blank_comments(text)
    plain = r"(?<![\w.>~:])" + re.escape(function) + r"\s*\("
    if owner:
        # Defined with its owner's name, or inside its owner's body without it; never another class's.
        patterns = [r"\b" + re.escape(owner) + r"(?:<[^<>;{}]*>)?::" + re.escape(function) + r"\s*\(", plain]
    else:
        patterns = [r"(?<![\w.>~:])(?:\w+(?:<[^<>;{}]*>)?::)*" + re.escape(function) + r"\s*\("]
    for pattern in patterns:
        lines = []
        for match in re.finditer(pattern, code):
            depth, i = 1, match.end()
            while i < len(code) and depth:
                depth += {"(": 1, ")": -1}.get(code[i], 0)
                i += 1
            i = AFTER_PARAMETERS.match(code, i).end()
            if code.startswith("->", i):  # a trailing return type
                i = code.find("{", i)
            if i < 0 or i >= len(code):
                continue
            if code[i] == ":" and not code.startswith("::", i):
                body, statement_end = code.find("{", i), code.find(";", i)
                if body < 0 or (0 <= statement_end < body):
                    continue
            elif code[i] != "{":
                continue
            lines.append(code.count("\n", 0, match.start()) + 1)
        if lines:
            return lines
    return []


class SourceTree:
    """The sources of the checkout, read once each."""

    def __init__(self, top):
        self.top = top
        self.texts = {}
        self._by_name = None

    def text(self, path):
        if path not in self.texts:
            try:
                with open(os.path.join(self.top, path), encoding="utf-8", errors="replace") as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = None
        return self.texts[path]

    def files_named(self, base):
        if self._by_name is None:
            self._by_name = {}
            for folder, _dirs, files in os.walk(os.path.join(self.top, "src")):
                for file in files:
                    path = os.path.relpath(os.path.join(folder, file), self.top).replace(os.sep, "/")
                    self._by_name.setdefault(file, []).append(path)
        return sorted(self._by_name.get(base, []))


def code_reference_problems(top, page):
    """The page's code citations whose file is gone or does not define the named function within
    CITATION_SLACK lines of the cited line."""
    found, problems = citations(page)
    tree = SourceTree(top)
    for citation in found:
        where = f"{DOCS_PAGE}:{citation.page_line}: {citation.path}:{citation.line}"
        text = tree.text(citation.path)
        if text is None:
            problems.append(f"{where} (cited for {citation.name}) does not exist")
            continue
        lines = definition_lines(text, citation.name)
        if not lines:
            problems.append(f"{where}: the file does not define {citation.name}")
        elif min(abs(line - citation.line) for line in lines) > CITATION_SLACK:
            near = min(lines, key=lambda line: abs(line - citation.line))
            problems.append(f"{where}: {citation.name} is defined on line {near}, not within "
                            f"{CITATION_SLACK} lines of {citation.line} (run tools/library_graph.py --write-docs)")
    return problems


def updated_citations(top, page):
    """The page with each citation moved to the line its function is defined on now (the nearest
    definition), and a citation of a file that has gone to the one file of the same name under src/
    that defines the function. Citations that cannot be placed are left for the check to report."""
    found, _problems = citations(page)
    tree = SourceTree(top)
    lines = page.split("\n")
    for citation in sorted(found, key=lambda c: (c.page_line, -c.start)):
        path = citation.path
        text = tree.text(path)
        if text is None:
            moved = [p for p in tree.files_named(os.path.basename(path))
                     if definition_lines(tree.text(p), citation.name)]
            if len(moved) != 1:
                continue
            path, text = moved[0], tree.text(moved[0])
        definitions = definition_lines(text, citation.name)
        if not definitions:
            continue
        line = min(definitions, key=lambda d: abs(d - citation.line))
        row = lines[citation.page_line - 1]
        old = row[citation.start:citation.end + 1]
        new = f"`{path}:{line}`" if old.startswith("`src/") else f"`:{line}`"
        lines[citation.page_line - 1] = row[:citation.start] + new + row[citation.end + 1:]
    return "\n".join(lines)


def read_cmake_graph(path):
    """CMake's own graph as cmake/Quendal.cmake writes it: `<name>\\t<links>` a line, links
    separated by ';'."""
    graph = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, _, links = line.partition("\t")
            graph[name] = sorted(set(x for x in links.split(";") if x))
    return graph


def compare(graph, cmake_graph):
    problems = []
    ours = {t.name: t for t in graph.libraries()}
    for name in sorted(set(cmake_graph) - set(ours)):
        problems.append(f"CMake declares the library {name}, which the reader did not find")
    for name in sorted(set(ours) - set(cmake_graph)):
        problems.append(f"the reader found the library {name}, which CMake does not declare")
    for name in sorted(set(ours) & set(cmake_graph)):
        project_links = sorted(x for x in cmake_graph[name] if x in ours)
        read = sorted(set(ours[name].depends()))
        if project_links != read:
            problems.append(f"{name}: CMake links {', '.join(project_links) or 'nothing'}; "
                            f"the reader found {', '.join(read) or 'nothing'}")
    return problems


def main(argv):
    args = argv[1:]
    top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    if "--top" in args:
        i = args.index("--top")
        top = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    try:
        graph = read_graph(top)
        if not args:
            print(level_table(graph))
            return 0
        if args == ["--write-docs"]:
            page = read_text(top, DOCS_PAGE)
            updated = updated_citations(top, replace_generated(page, generated_parts(graph, top)))
            if updated != page:
                with open(os.path.join(top, DOCS_PAGE), "w", encoding="utf-8") as f:
                    f.write(updated)
                print(f"{DOCS_PAGE}: generated parts and code citations written")
            return 0
        if args == ["--check"]:
            problems = check(graph, top)
        elif len(args) == 2 and args[0] == "--compare":
            problems = compare(graph, read_cmake_graph(args[1]))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except GraphError as error:
        print(f"library graph: {error}", file=sys.stderr)
        return 1
    for line in problems:
        print(line)
    if problems:
        return 1
    print(f"library graph: {len(graph.libraries())} libraries agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
