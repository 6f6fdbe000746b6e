"""Tests of the checks CI runs on the libraries: tools/library_graph.py (the libraries read from the
CMake files, the architecture page's table) and the library and level rules of
tools/check_include_cycles.py.

Each test writes a small checkout of its own into a temporary folder: five libraries with a public, a
private and no link between them, and the files that include across them.

Run: python3 -m unittest discover -s tests/tools   (CI runs it with the first checks)
"""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import check_include_cycles  # noqa: E402
import library_graph  # noqa: E402

# low <- mid <- top; wrapper links low privately; side links low; user links wrapper.
TREE = {
    "CMakeLists.txt": """\
        set(PROGRAM_NAME tiny)
        add_subdirectory(src)
        add_subdirectory(tests)
    """,
    "src/CMakeLists.txt": """\
        add_subdirectory(low)
        add_subdirectory(mid)
        add_subdirectory(wrapper)
        add_subdirectory(side)
        add_subdirectory(top)
        add_subdirectory(user)
    """,
    "src/low/CMakeLists.txt": """\
        # The lowest library (its comment names a call: quendal_library(fake DEPENDS top)).
        file(GLOB LOW_SOURCES CONFIGURE_DEPENDS *.cpp posix/*.cpp)
        quendal_library(low SOURCES ${LOW_SOURCES})
        target_link_libraries(low PRIVATE Threads::Threads)
        find_package(Qt5 REQUIRED COMPONENTS Core)
        file(GLOB LOW_QT_SOURCES CONFIGURE_DEPENDS qt/*.cpp)
        quendal_library(low_qt SOURCES ${LOW_QT_SOURCES} DEPENDS low)
        target_link_libraries(low_qt PUBLIC Qt5::Core)
    """,
    "src/mid/CMakeLists.txt": "quendal_library(mid SOURCES Mid.cpp DEPENDS low)\n",
    "src/wrapper/CMakeLists.txt": """\
        set(WRAPPER_SOURCES Wrapper.cpp)
        quendal_library(wrapper SOURCES ${WRAPPER_SOURCES})
        target_link_libraries(wrapper PRIVATE low ${SOME_FOUND_LIBRARY})
    """,
    "src/side/CMakeLists.txt": "quendal_library(side SOURCES Side.cpp DEPENDS low)\n",
    "src/top/CMakeLists.txt": """\
        file(GLOB TOP_SOURCES CONFIGURE_DEPENDS *.cpp)
        list(REMOVE_ITEM TOP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
        quendal_library(top
                        SOURCES ${TOP_SOURCES}
                        DEPENDS mid
                                wrapper)
        add_executable(${PROGRAM_NAME} main.cpp)
        target_link_libraries(${PROGRAM_NAME} PRIVATE top side)
    """,
    "src/user/CMakeLists.txt": "quendal_library(user SOURCES User.cpp DEPENDS wrapper)\n",
    "tests/CMakeLists.txt": "add_library(not_read STATIC Whatever.cpp)\n",
    "src/low/Low.h": "#pragma once\n",
    "src/low/Low.cpp": '#include "low/Low.h"\n',
    "src/low/posix/LowPosix.cpp": '#include "low/Low.h"\n',
    "src/low/qt/LowQt.h": "#pragma once\n",
    "src/low/qt/LowQt.cpp": '#include "low/qt/LowQt.h"\n#include "low/Low.h"\n',
    "src/mid/Mid.h": "#pragma once\n",
    "src/mid/Mid.cpp": '#include "mid/Mid.h"\n#include "low/Low.h"\n',
    "src/wrapper/Wrapper.h": "#pragma once\n",
    "src/wrapper/Wrapper.cpp": '#include "wrapper/Wrapper.h"\n#include "low/Low.h"\n',
    "src/side/Side.h": "#pragma once\n",
    "src/side/Side.cpp": '#include "side/Side.h"\n',
    "src/top/Top.h": "#pragma once\n",
    "src/top/Top.cpp": '#include "top/Top.h"\n',
    "src/top/main.cpp": '#include "top/Top.h"\n#include "side/Side.h"\n',
    "src/user/User.cpp": '#include "wrapper/Wrapper.h"\n',
    "README.md": "| `src/low/` | `src/low/qt/` | `src/mid/` | `src/wrapper/` | `src/side/` | `src/top/` | `src/user/` |\n"
                 "See docs/architecture.md.\n",
    "docs/architecture.md": "# Architecture\n\n" + "".join(
        f"Hand-written text before {part}.\n{library_graph.begin_marker(part)}\n{library_graph.end_marker(part)}\n"
        for part in library_graph.GENERATED_PARTS),
    "docs/guide.md": "Written before its title.\n# The guide to the tiny program\n",
}


class TinyCheckout:
    """A checkout in a temporary folder, made from TREE with the given files replaced or added."""

    def __init__(self, test, changes=None):
        self.folder = tempfile.TemporaryDirectory()
        test.addCleanup(self.folder.cleanup)
        self.top = self.folder.name
        files = dict(TREE)
        files.update(changes or {})
        for path, text in files.items():
            self.write(path, text)

    def write(self, path, text):
        full = os.path.join(self.top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))

    def read(self, path):
        with open(os.path.join(self.top, path), encoding="utf-8") as f:
            return f.read()

    def include_problems(self, exceptions=()):
        problems, _units = check_include_cycles.problems_in(self.top, ["src"], set(exceptions))
        return problems


class LibraryGraphReading(unittest.TestCase):
    def test_libraries_their_links_folders_and_levels(self):
        graph = library_graph.read_graph(TinyCheckout(self).top)
        self.assertEqual(graph.library_names(), ["low", "low_qt", "mid", "wrapper", "side", "top", "user"])
        self.assertEqual(graph.levels(),
                         {"low": 0, "low_qt": 1, "mid": 1, "wrapper": 1, "side": 1, "top": 2, "user": 2})
        self.assertEqual(graph.targets["top"].public, ["mid", "wrapper"])
        self.assertEqual(graph.targets["wrapper"].public, [])
        self.assertEqual(graph.targets["wrapper"].private, ["low"])
        self.assertEqual(graph.targets["low"].external, ["Threads::Threads"])
        self.assertEqual(graph.targets["low"].folders, ["src/low", "src/low/posix"])
        self.assertEqual(graph.targets["tiny"].kind, "program")
        self.assertEqual(graph.targets["tiny"].depends(), ["top", "side"])
        self.assertEqual(graph.folder_order, ["src/low", "src/mid", "src/wrapper", "src/side", "src/top", "src/user"])

    def test_every_file_has_the_owner_its_cmake_files_give(self):
        graph = library_graph.read_graph(TinyCheckout(self).top)
        cases = [
            ("src/low/Low.h", "low"),
            ("src/low/posix/LowPosix.cpp", "low"),
            ("src/low/qt/LowQt.h", "low_qt"),
            ("src/low/detail/HeaderOnly.h", "low"),  # a folder without sources: the nearest above
            ("src/top/Top.h", "top"),
            ("src/top/main.cpp", "tiny"),  # named by the program, though the folder is top's
            ("src/unknown/X.h", None),
        ]
        for path, owner in cases:
            with self.subTest(path=path):
                self.assertEqual(graph.owner_of(path), owner)

    def test_sources_added_later_give_their_folders_to_the_library(self):
        checkout = TinyCheckout(self, {"src/side/CMakeLists.txt": """\
            set(SIDE_SOURCES Side.cpp)
            list(APPEND SIDE_SOURCES extra/More.cpp ${CMAKE_CURRENT_BINARY_DIR}/Generated.cpp)
            quendal_library(side SOURCES ${SIDE_SOURCES} DEPENDS low)
            target_sources(side PRIVATE other/Other.cpp)
        """})
        graph = library_graph.read_graph(checkout.top)
        self.assertEqual(graph.targets["side"].folders, ["src/side", "src/side/extra", "src/side/other"])
        for path in ["src/side/extra/More.h", "src/side/other/Other.h"]:
            with self.subTest(path=path):
                self.assertEqual(graph.owner_of(path), "side")

    def test_what_the_reader_cannot_be_sure_of_stops_it(self):
        cases = [
            ("a generator expression", "src/side/CMakeLists.txt",
             "quendal_library(side SOURCES Side.cpp DEPENDS $<TARGET_NAME:low>)\n", "generator expression"),
            ("a variable it does not know", "src/side/CMakeLists.txt",
             "quendal_library(side SOURCES Side.cpp DEPENDS ${SIDE_LINKS})\n", "SIDE_LINKS"),
            ("a library nobody declares", "src/side/CMakeLists.txt",
             "quendal_library(side SOURCES Side.cpp DEPENDS low lower)\n", "links lower"),
            ("a cycle", "src/low/CMakeLists.txt", "quendal_library(low SOURCES Low.cpp DEPENDS top)\n", "cycle"),
            ("a recursive pattern", "src/side/CMakeLists.txt",
             "file(GLOB_RECURSE S *.cpp)\nquendal_library(side SOURCES ${S})\n", "GLOB_RECURSE"),
            ("a plain library target", "src/side/CMakeLists.txt", "add_library(side STATIC Side.cpp)\n",
             "quendal_library"),
            ("a library declared twice", "src/side/CMakeLists.txt",
             "quendal_library(side SOURCES Side.cpp)\nquendal_library(side SOURCES Side.cpp)\n", "twice"),
            ("links before the library", "src/side/CMakeLists.txt",
             "target_link_libraries(side PUBLIC low)\nquendal_library(side SOURCES Side.cpp)\n", "before side"),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                checkout = TinyCheckout(self, {path: text})
                with self.assertRaises(library_graph.GraphError) as caught:
                    library_graph.read_graph(checkout.top)
                self.assertIn(expected, str(caught.exception))

    def test_cmakes_own_graph_is_compared_library_by_library(self):
        graph = library_graph.read_graph(TinyCheckout(self).top)
        same = {"low": ["Threads::Threads"], "low_qt": ["low", "Qt5::Core"], "mid": ["low"], "wrapper": ["low"],
                "side": ["low"], "top": ["mid", "wrapper"], "user": ["wrapper"]}
        self.assertEqual(library_graph.compare(graph, same), [])
        cases = [
            ("a link more", dict(same, side=["low", "mid"]), "side: CMake links low, mid"),
            ("a library more", dict(same, extra=[]), "CMake declares the library extra"),
            ("a library less", {k: v for k, v in same.items() if k != "user"}, "the reader found the library user"),
        ]
        for what, cmake_graph, expected in cases:
            with self.subTest(what):
                self.assertIn(expected, "\n".join(library_graph.compare(graph, cmake_graph)))

    def test_cmakes_graph_file_is_read_with_links_split(self):
        checkout = TinyCheckout(self, {"build/library_graph.txt": "low\tThreads::Threads\ntop\tmid;wrapper;mid\nside\t\n"})
        self.assertEqual(library_graph.read_cmake_graph(os.path.join(checkout.top, "build/library_graph.txt")),
                         {"low": ["Threads::Threads"], "top": ["mid", "wrapper"], "side": []})


class ArchitecturePageCheck(unittest.TestCase):
    def written(self, changes=None):
        checkout = TinyCheckout(self, changes)
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(library_graph.main(["library_graph.py", "--top", checkout.top, "--write-docs"]), 0)
        return checkout

    def check(self, checkout):
        return library_graph.check(library_graph.read_graph(checkout.top), checkout.top)

    def test_the_written_page_passes_and_holds_every_library_by_level(self):
        checkout = self.written()
        self.assertEqual(self.check(checkout), [])
        page = checkout.read("docs/architecture.md")
        self.assertIn("7 libraries on 3 levels.", page)
        self.assertIn("| 0 | `low` | `src/low/`, `src/low/posix/` | none |", page)
        self.assertIn("| 1 | `wrapper` | `src/wrapper/` | none (private: low) |", page)
        self.assertIn("| 2 | `top` | `src/top/` | mid, wrapper |", page)
        # The program: its direct links, and all it links through them (top, mid, wrapper, low, side).
        self.assertIn("- the program `tiny` (`src/top/main.cpp`): 2 of the 7 libraries linked directly (`top`, `side`), "
                      "5 in all", page)
        # The levels by top folder: level 0 holds low and low_qt's folder... low_qt is on level 1.
        self.assertIn("| 0 | `src/low/` |", page)
        self.assertIn("| 1 | `src/low/`, `src/mid/`, `src/side/`, `src/wrapper/` |", page)
        self.assertIn("| 2 | `src/top/`, `src/user/` |", page)
        # The reading list: every page but this one, with its first heading.
        self.assertIn("| `docs/guide.md` | The guide to the tiny program |", page)
        self.assertNotIn("| `docs/architecture.md` |", page)
        # The hand-written text around the parts stays, each part once.
        for part in library_graph.GENERATED_PARTS:
            self.assertIn(f"Hand-written text before {part}.\n{library_graph.begin_marker(part)}\n", page)
            self.assertEqual(page.count(library_graph.end_marker(part)), 1)
        # Written again, nothing changes.
        self.assertEqual(library_graph.replace_generated(page, library_graph.generated_parts(
            library_graph.read_graph(checkout.top), checkout.top)), page)

    def test_a_stale_page_a_missing_library_or_folder_or_order_fails(self):
        cases = [
            ("a library added since the page was written", "src/side/CMakeLists.txt",
             "quendal_library(side SOURCES Side.cpp DEPENDS low)\nquendal_library(side_qt SOURCES qt/X.cpp DEPENDS side)\n",
             ["the library side_qt is missing", "--write-docs", "README.md: the layout table lacks src/side/qt/"]),
            ("a link added since", "src/side/CMakeLists.txt", "quendal_library(side SOURCES Side.cpp DEPENDS mid)\n",
             ['"libraries" is not the one the tree gives', '"levels" is not']),
            ("a program link added since", "src/top/CMakeLists.txt",
             TREE["src/top/CMakeLists.txt"].replace("PRIVATE top side", "PRIVATE top side user"),
             ['"program" is not the one the tree gives']),
            ("a page added since", "docs/network.md", "# The network\n", ['"reading list" is not the one']),
            ("a page's title changed since", "docs/guide.md", "# Another guide\n", ['"reading list" is not the one']),
            ("the README without a folder", "README.md", "`src/low/` `src/low/qt/` docs/architecture.md\n",
             ["the layout table lacks src/mid/ (library mid)"]),
            ("the README without the page", "README.md",
             "`src/low/` `src/low/qt/` `src/mid/` `src/wrapper/` `src/side/` `src/top/` `src/user/`\n",
             ["does not point to docs/architecture.md"]),
            ("a folder added before the level it builds on", "src/CMakeLists.txt",
             "add_subdirectory(mid)\nadd_subdirectory(low)\nadd_subdirectory(wrapper)\nadd_subdirectory(side)\n"
             "add_subdirectory(top)\nadd_subdirectory(user)\n",
             ["src/low (level 0) comes after src/mid (level 1)"]),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                checkout = self.written()
                checkout.write(path, text)
                problems = "\n".join(self.check(checkout))
                for part in expected:
                    self.assertIn(part, problems)

    # Mid.cpp: Mid::run defined on line 3 (after its return type's line), Mid::call on line 5 calls
    # helper on line 7, an overload of Mid::run on line 10, a constructor whose initialisers call helper
    # on line 12, helper defined on line 16; Mid.h defines Mid::inlined inside the class on line 3.
    MID_SOURCE = (
        '#include "mid/Mid.h"\n'
        "void\n"
        "Mid::run() {}\n"
        "// Mid::gone() { is only a comment\n"
        "void Mid::call() {\n"
        "    if (ready)\n"
        "        helper(1);\n"
        "}\n"
        "\n"
        "void Mid::run(int) const noexcept {}\n"
        "\n"
        "Mid::Mid(int x) : value_(x), other_(helper(x)) {}\n"
        "\n\n\n"
        "int helper (int x) { return x; }\n"
    )
    MID_HEADER = "#pragma once\nclass Mid {\n    int inlined(int x) const { return x; }\n    void run();\n};\n"

    def with_citations(self, rows):
        checkout = self.written({"src/mid/Mid.cpp": self.MID_SOURCE, "src/mid/Mid.h": self.MID_HEADER})
        checkout.write("docs/architecture.md", checkout.read("docs/architecture.md") + "".join(
            f"| {i} | {row} |\n" for i, row in enumerate(rows, 1)))
        return checkout

    def test_each_citation_names_a_function_defined_within_a_few_lines_of_it(self):
        cases = [
            ("`Mid::run`, `src/mid/Mid.cpp:3`", None),
            ("`Mid::run`, `src/mid/Mid.cpp:2`", None),  # the return type's line
            ("`Mid::run`, `src/mid/Mid.cpp:6`", None),  # three lines off: still near
            ("`Mid::run`, `src/mid/Mid.cpp:10`", None),  # the overload
            ("`helper`, `src/mid/Mid.cpp:16`", None),  # a free function
            ("`Mid::Mid`, `src/mid/Mid.cpp:12`", None),  # a constructor with initialisers
            ("`Mid::inlined`, `src/mid/Mid.h:3`", None),  # defined inside its class
            ("`Mid::call` (`src/mid/Mid.cpp:5`), which calls `helper` (`:16`)", None),
            ("`Mid::call` in `src/mid/Mid.cpp:5`", None),
            ("`Mid::run`, `src/mid/Mid.cpp:20`",
             "src/mid/Mid.cpp:20: Mid::run is defined on line 10, not within 3 lines of 20"),
            ("`Mid::call`, `src/mid/Mid.cpp:9`",
             "src/mid/Mid.cpp:9: Mid::call is defined on line 5, not within 3 lines of 9"),
            # Lines where the function is only called are not where it starts.
            ("`helper`, `src/mid/Mid.cpp:7`", "src/mid/Mid.cpp:7: helper is defined on line 16, not within"),
            ("`helper`, `src/mid/Mid.cpp:12`", "src/mid/Mid.cpp:12: helper is defined on line 16, not within"),
            ("`Mid::call` (`src/mid/Mid.cpp:5`), then `helper` (`:20`)",
             "src/mid/Mid.cpp:20: helper is defined on line 16, not within"),
            ("`Mid::gone`, `src/mid/Mid.cpp:4`", "src/mid/Mid.cpp:4: the file does not define Mid::gone"),
            # Another class's function of the same name does not count.
            ("`Low::run`, `src/mid/Mid.cpp:3`", "src/mid/Mid.cpp:3: the file does not define Low::run"),
            ("`Mid::moved`, `src/mid/Moved.cpp:2`", "src/mid/Moved.cpp:2 (cited for Mid::moved) does not exist"),
            ("`helper` (`:16`)", "`:16` (for helper) follows no file"),
            ("the caller, `src/mid/Mid.cpp:5`", "`src/mid/Mid.cpp:5` names no function"),
        ]
        for row, expected in cases:
            with self.subTest(row):
                checkout = self.with_citations([row])
                problems = self.check(checkout)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith("docs/architecture.md:"), problems[0])

    def test_writing_moves_citations_to_their_functions_and_moved_files(self):
        checkout = self.with_citations([
            "`Mid::run`, `src/mid/Mid.cpp:20` and `Mid::call`, `:1`",
            "`helper`, `src/old/Mid.cpp:99`",  # the file has moved to src/mid/
            "`Mid::gone`, `src/mid/Mid.cpp:4`",  # cannot be placed: left for the check
        ])
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(library_graph.main(["library_graph.py", "--top", checkout.top, "--write-docs"]), 0)
        page = checkout.read("docs/architecture.md")
        self.assertIn("| 1 | `Mid::run`, `src/mid/Mid.cpp:10` and `Mid::call`, `:5` |", page)
        self.assertIn("| 2 | `helper`, `src/mid/Mid.cpp:16` |", page)
        self.assertIn("| 3 | `Mid::gone`, `src/mid/Mid.cpp:4` |", page)
        problems = self.check(checkout)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("does not define Mid::gone", problems[0])

    def test_the_command_fails_on_a_planted_wrong_citation(self):
        script = os.path.join(TOOLS, "library_graph.py")
        for line, status in [(3, 0), (30, 1)]:
            with self.subTest(line=line):
                checkout = self.with_citations([f"`Mid::run`, `src/mid/Mid.cpp:{line}`"])
                run = subprocess.run([sys.executable, script, "--top", checkout.top, "--check"], capture_output=True,
                                     text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)

    def test_a_page_without_the_markers_of_a_part_fails(self):
        checkout = TinyCheckout(self, {"docs/architecture.md": "# Architecture\n"})
        self.assertEqual(self.check(checkout), [
            f'docs/architecture.md lacks the markers of its generated part "{part}"'
            for part in library_graph.GENERATED_PARTS])
        page = TREE["docs/architecture.md"].replace(library_graph.end_marker("levels"), "")
        checkout = TinyCheckout(self, {"docs/architecture.md": page})
        self.assertEqual(self.check(checkout), ['docs/architecture.md lacks the markers of its generated part "levels"'])
        with contextlib.redirect_stderr(io.StringIO()) as errors:
            self.assertEqual(library_graph.main(["library_graph.py", "--top", checkout.top, "--write-docs"]), 1)
        self.assertIn('lacks the markers of its generated part "levels"', errors.getvalue())


class IncludesAcrossLibraries(unittest.TestCase):
    def test_a_library_includes_only_headers_of_what_it_links(self):
        cases = [
            # (file, its text, the problem expected or None)
            ("src/mid/Mid.cpp", '#include "low/Low.h"\n', None),
            ("src/top/Top.cpp", '#include "low/Low.h"\n', None),  # through mid, which links low publicly
            ("src/low/detail/Inner.h", '#include "low/Low.h"\n', None),
            ("src/low/Extra.cpp", '#include "mid/Mid.h"\n',
             "src/low/Extra.cpp: the library low includes src/mid/Mid.h of the library mid, which it does not link"),
            ("src/side/Side.cpp", '#include "mid/Mid.h"\n', "the library side includes src/mid/Mid.h"),
            ("src/user/User.cpp", '#include "low/Low.h"\n',  # wrapper links low only privately
             "the library user includes src/low/Low.h of the library low"),
            ("src/low/Extra.cpp", '#include "low/qt/LowQt.h"\n', "the library low includes src/low/qt/LowQt.h"),
            ("src/mid/Mid.cpp", '#include "low/detail/HeaderOnly.h"\n', None),
            ("src/side/Side.cpp", '#include "low/detail/HeaderOnly.h"\n', None),
            ("src/user/User.cpp", '#include "low/detail/HeaderOnly.h"\n', "includes src/low/detail/HeaderOnly.h"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                checkout = TinyCheckout(self, {path: text, "src/low/detail/HeaderOnly.h": "#pragma once\n"})
                problems = checkout.include_problems()
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    # A Qt-layer header is a problem of the Qt rule as well; the library rule adds its own.
                    library_problems = [p for p in problems if "a file outside the Qt layer" not in p]
                    self.assertEqual(len(library_problems), 1, problems)
                    self.assertIn(expected, library_problems[0])

    def test_known_exceptions_allow_exactly_their_pairs(self):
        planted = {"src/side/Side.cpp": '#include "side/Side.h"\n#include "mid/Mid.h"\n'}
        pair = ("src/side/Side.cpp", "src/mid/Mid.h")
        self.assertEqual(TinyCheckout(self, planted).include_problems(exceptions=[pair]), [])
        # Another file of the same library is not covered by the pair.
        more = dict(planted, **{"src/side/Other.cpp": '#include "mid/Mid.h"\n'})
        more["src/side/CMakeLists.txt"] = "quendal_library(side SOURCES Side.cpp Other.cpp DEPENDS low)\n"
        problems = TinyCheckout(self, more).include_problems(exceptions=[pair])
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("src/side/Other.cpp: the library side includes src/mid/Mid.h", problems[0])
        # A pair that no longer happens is reported, so the list holds only what is left to mend.
        problems = TinyCheckout(self).include_problems(exceptions=[pair])
        self.assertEqual(problems, ["src/side/Side.cpp no longer includes src/mid/Mid.h across libraries: remove the "
                                    "pair from KNOWN_EXCEPTIONS in tools/check_include_cycles.py"])

    def test_the_command_fails_on_a_planted_include_and_passes_without_it(self):
        script = os.path.join(TOOLS, "check_include_cycles.py")
        cases = [
            ({}, 0, "each library includes only what it links"),
            ({"src/low/Low.cpp": '#include "top/Top.h"\n'}, 1,
             "src/low/Low.cpp: the library low includes src/top/Top.h of the library top, which it does not link"),
            ({"src/side/CMakeLists.txt": "quendal_library(side SOURCES Side.cpp DEPENDS $<1:low>)\n"}, 1,
             "the libraries cannot be read from the CMake files"),
        ]
        for changes, status, expected in cases:
            with self.subTest(changes=changes):
                checkout = TinyCheckout(self, changes)
                run = subprocess.run([sys.executable, script, "--top", checkout.top], capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(expected, run.stdout)


class IncludesAcrossLevels(unittest.TestCase):
    """Levels of TREE: low 0; low_qt, mid, wrapper and side 1; top and user 2."""

    def test_a_folder_includes_only_folders_of_its_level_and_below(self):
        cases = [
            # (known exceptions, file, its text, the problem expected or None)
            ([], "src/mid/Mid.cpp", '#include "low/Low.h"\n', None),
            ([], "src/low/Extra.cpp", '#include "mid/Mid.h"\n',
             "src/low/Extra.cpp: the library low includes src/mid/Mid.h of the library mid, which it does not "
             "link (an upward include: src/low/ is on level 0, src/mid/ on level 1)"),
            ([], "src/mid/Mid.cpp", '#include "top/Top.h"\n', "(an upward include: src/mid/ is on level 1, "
                                                              "src/top/ on level 2)"),
            # Sideways, on one level: only the link rule speaks.
            ([], "src/side/Side.cpp", '#include "mid/Mid.h"\n',
             "src/side/Side.cpp: the library side includes src/mid/Mid.h of the library mid, which it does not link"),
            # A known exception allows a sideways include, never an upward one.
            ([("src/side/Side.cpp", "src/mid/Mid.h")], "src/side/Side.cpp", '#include "mid/Mid.h"\n', None),
            ([("src/low/Low.cpp", "src/top/Top.h")], "src/low/Low.cpp", '#include "top/Top.h"\n',
             "src/low/Low.cpp: includes src/top/Top.h, an upward include: src/low/ is on level 0, src/top/ on "
             "level 2 (a known exception may not be upward)"),
        ]
        for exceptions, path, text, expected in cases:
            with self.subTest(path=path, text=text, exceptions=exceptions):
                problems = TinyCheckout(self, {path: text}).include_problems(exceptions=exceptions)
                if expected is None:
                    self.assertEqual(problems, [])
                    continue
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])
                if "level" not in expected:
                    self.assertNotIn("upward", problems[0])

    def test_the_command_fails_on_a_planted_upward_include_between_folders(self):
        script = os.path.join(TOOLS, "check_include_cycles.py")
        for changes, status, expected in [
            ({}, 0, "each library includes only what it links"),
            ({"src/wrapper/Wrapper.cpp": '#include "wrapper/Wrapper.h"\n#include "user/User.h"\n',
              "src/user/User.h": "#pragma once\n"}, 1,
             "(an upward include: src/wrapper/ is on level 1, src/user/ on level 2)"),
        ]:
            with self.subTest(changes=changes):
                checkout = TinyCheckout(self, changes)
                run = subprocess.run([sys.executable, script, "--top", checkout.top], capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(expected, run.stdout)


class ThisCheckout(unittest.TestCase):
    """The checks pass on the project itself (CI runs the same commands)."""

    def test_the_architecture_page_and_the_includes_agree_with_the_cmake_files(self):
        for script, arguments in [("library_graph.py", ["--check"]), ("check_include_cycles.py", [])]:
            with self.subTest(script):
                run = subprocess.run([sys.executable, os.path.join(TOOLS, script), *arguments], capture_output=True,
                                     text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_citation_planted_wrong_on_the_page_is_found(self):
        top = os.path.normpath(os.path.join(TOOLS, ".."))
        with open(os.path.join(top, library_graph.DOCS_PAGE), encoding="utf-8") as f:
            page = f.read()
        found, problems = library_graph.citations(page)
        self.assertEqual(problems, [])
        self.assertGreater(len(found), 10)
        for citation in (found[0], found[len(found) // 2], found[-1]):
            with self.subTest(citation.name):
                row = page.split("\n")[citation.page_line - 1]
                cited = row[citation.start:citation.end + 1]
                # Past the last of the function's definitions in its file (overloads included).
                with open(os.path.join(top, citation.path), encoding="utf-8") as f:
                    last = max(library_graph.definition_lines(f.read(), citation.name))
                wrong = cited.replace(f":{citation.line}`", f":{last + 40}`")
                planted = page.replace(row, row[:citation.start] + wrong + row[citation.end + 1:])
                problems = library_graph.code_reference_problems(top, planted)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(f"{citation.name} is defined on line {last}, not within", problems[0])


if __name__ == "__main__":
    unittest.main()
