# Project-wide build helpers.

# The optimised build is the one users run: scripts/run.sh builds RelWithDebInfo, and distributions
# build at -O2. Its flags are decided here and nowhere else, for the program, the tests and the
# benchmarks alike, so a figure a benchmark gives is a figure of the shipped code. Release is the same
# build without debug information: no build type of ours compiles at -O3, and no hot loop may count on
# the compiler's -O3 vectoriser: where a loop needs vector code, it is written out.
set(QUENDAL_SHIPPED_BUILD_TYPE RelWithDebInfo)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE ${QUENDAL_SHIPPED_BUILD_TYPE} CACHE STRING "Build type (the shipped one by default)" FORCE)
endif()
foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG" CACHE STRING "The shipped build's flags" FORCE)
    set(CMAKE_${language}_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "The shipped build's flags, no debug information"
        FORCE)
endforeach()

# The build type CI checks with ("Checked"): asserts on like Debug, not optimised, and line tables only
# (the file and line of every stack a sanitizer prints, at no measurable compile time). Optimising
# (-O1) takes this tree's unity batches more than twice as long to compile (docs/ci.md). Forced like
# the shipped flags: project() has already put an empty entry for the build type in the cache by the
# time this file runs, and a plain cache default would leave the build without line tables.
set(CMAKE_C_FLAGS_CHECKED "-O0 -g1" CACHE STRING "C flags of the Checked build type" FORCE)
set(CMAKE_CXX_FLAGS_CHECKED "-O0 -g1" CACHE STRING "C++ flags of the Checked build type" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_CHECKED "" CACHE STRING "Linker flags of the Checked build type" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_CHECKED "" CACHE STRING "Linker flags of the Checked build type" FORCE)
mark_as_advanced(CMAKE_C_FLAGS_CHECKED CMAKE_CXX_FLAGS_CHECKED CMAKE_EXE_LINKER_FLAGS_CHECKED
                 CMAKE_SHARED_LINKER_FLAGS_CHECKED)

# g++ 12 (Debian 12's) miscompiles some calls it devirtualises speculatively at -O2: a virtual call's
# guessed target was taken and its result thrown away, so the JPEG encoder read every RGBA bitmap as
# BGRA (the media and rfb JPEG tests fail in an optimised g++ build, and pass without the guess).
# Calls it can prove are still devirtualised; only the guarded guesses go.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-devirtualize-speculatively)
endif()

# Unity builds: each target's sources compiled in batches, so the heavy headers (Qt, GoogleTest, the
# foundation) are read once a batch instead of once a file. CI builds this way (scripts/test.sh); a
# file that needs its own translation unit says so with SKIP_UNITY_BUILD_INCLUSION.
option(QUENDAL_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(QUENDAL_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a unity build")
if(QUENDAL_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QUENDAL_UNITY_BATCH_SIZE})
endif()
# In a batch, a file sees the names of the files before it, which the build without batches (the one
# users run) does not: a name borrowed that way compiles here and fails there. CI's second tree batches
# every library's and test program's files in the opposite order (QUENDAL_UNITY_REVERSED), so a file
# that borrows from an earlier neighbour in one tree finds it after itself in the other and fails.
option(QUENDAL_UNITY_REVERSED "Batch each target's sources in the opposite order" OFF)
# The libraries (and so the program) compiled file by file while the test programs stay in batches:
# a library file then compiles exactly as in the build without batches that users run
# (scripts/run.sh), so one that leans on a batch neighbour's includes fails here. CI's second tree
# builds this way (docs/ci.md).
option(QUENDAL_UNITY_LIBRARIES "With QUENDAL_UNITY_BUILD, batch the libraries' sources too" ON)
macro(quendal_unity_order sources)
    if(QUENDAL_UNITY_REVERSED)
        list(REVERSE ${sources})
    endif()
endmacro()

# Precompiled headers (QUENDAL_PCH): every test program reads one precompiled header (GoogleTest, the
# standard library, the foundation's most-used headers; for the programs over Qt also Qt's most-used
# headers), made once for all of them rather than parsed again in every batch of every program. Only
# the test programs take it: the libraries, the program, the benchmarks and the fuzz targets are
# compiled without it. A precompiled header is read before a file's own includes, so a test file that
# forgets one of those headers still compiles there; CI's clang tree uses it for its test programs
# (about 80 s less of a 2-core run), and its g++ tree, built without it, compiles the threaded
# libraries' test programs again, so a forgotten include is still caught there or in any tree
# configured with the defaults (docs/ci.md). With g++ it costs more than it saves.
option(QUENDAL_PCH "Precompile the headers the test programs share" OFF)
# quendal_precompiled(<target> <kind> <header> [LIBS ...]): <target> reads <header> precompiled, made
# once for every target of <kind> by a small program of its own compiled with the same options (LIBS
# give it their include folders and compile options; every target of a kind links them too). A
# precompiled header only serves a file compiled with the same code model: Qt asks its users for
# -fPIC, which then wins over an executable's -fPIE, so every target of a kind takes -fPIC.
function(quendal_precompiled target kind header)
    if(NOT QUENDAL_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    set(holder precompiled_${kind})
    if(NOT TARGET ${holder})
        add_executable(${holder} ${PROJECT_SOURCE_DIR}/cmake/precompiled_main.cpp)
        target_compile_options(${holder} PRIVATE ${QUENDAL_WARNINGS} ${QUENDAL_TEST_CODE_OPTIONS} -fPIC)
        target_include_directories(${holder} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${holder} PRIVATE ${ARG_LIBS})
        target_precompile_headers(${holder} PRIVATE ${header})
        # Without the headers' times in it, a precompiled header that a compiler cache hands back in
        # another checkout is still taken (the cache keys on the headers' contents).
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_compile_options(${holder} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        endif()
    endif()
    target_compile_options(${target} PRIVATE -fPIC)
    target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# Static libraries are thin archives: an archive names its object files instead of holding copies of
# them, and its symbol index is written in the same pass (`s`) instead of by ranlib. So an edit to one
# file rewrites a few kilobytes of its library, not all its objects with their debug information
# (0.06 s instead of 0.25 s for librfb.a's 16 MB; docs/conventions.md, "The edit-and-rebuild loop"),
# and a tree keeps each object once on disk. The linkers read the objects where the archive names them.
foreach(language C CXX)
    set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcsT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qsT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_FINISH "")
endforeach()

# The linker: a name for -fuse-ld= (lld, bfd, gold, mold), or empty for the compiler's default. A new
# tree takes lld where it is installed: relinking every program after a change to one library takes
# a third to a quarter of the default linker's time (docs/conventions.md, "The edit-and-rebuild loop").
find_program(QUENDAL_LLD_PROGRAM ld.lld)
mark_as_advanced(QUENDAL_LLD_PROGRAM)
if(QUENDAL_LLD_PROGRAM)
    set(quendal_default_linker lld)
else()
    set(quendal_default_linker "")
endif()
set(QUENDAL_LINKER "${quendal_default_linker}" CACHE STRING
    "Linker for -fuse-ld= (lld where installed; empty: the compiler's default)")
if(QUENDAL_LINKER)
    add_link_options(-fuse-ld=${QUENDAL_LINKER})
endif()

if(QUENDAL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # The test programs' own code is checked by AddressSanitizer only: UBSan's checks there made each
    # test batch take about half as long again to compile (a third of the checked tree's build is the
    # test programs' batches), for code whose arithmetic is the tests' own. The libraries, the program
    # and the fuzz targets keep UBSan, and the test programs still link its runtime for them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(QUENDAL_TEST_CODE_OPTIONS -fno-sanitize=undefined)
    endif()
    # Position-dependent executables: an instrumented test program holds about a million pointers in
    # its data (sanitizer descriptors of every global and check), which a position-independent one
    # relocates at every start, and CI starts a test program for every test.
    add_link_options(-no-pie)
endif()

# ThreadSanitizer: a build tree of its own (it cannot be combined with AddressSanitizer); CI builds
# the test programs of the threaded libraries with it (scripts/test.sh, docs/threads-and-run-loops.md).
option(QUENDAL_TSAN "Build with ThreadSanitizer" OFF)
if(QUENDAL_TSAN)
    if(QUENDAL_SANITIZE)
        message(FATAL_ERROR "QUENDAL_TSAN and QUENDAL_SANITIZE exclude each other: use a build tree for each")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# The fuzz targets (tests/fuzz/): clang, checked by AddressSanitizer and UBSan, their code instrumented
# for libFuzzer's coverage. A tree of its own (tests/fuzz/run.sh) puts the coverage hooks on every
# object. With QUENDAL_SANITIZE and QUENDAL_TESTS in the same tree (as CI builds it) one set of
# instrumented libraries serves the test programs and the fuzz targets alike, and the hooks go only
# where a fuzz target reads them: the fuzz targets, the libraries they name and the foundation
# (tests/fuzz/CMakeLists.txt). At -O0 the hooks make an object take about half as long again to
# compile and its code run slower, and no fuzz target runs the test programs' code (docs/ci.md).
option(QUENDAL_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)
set(QUENDAL_FUZZ_HOOKS -fsanitize=fuzzer-no-link)
if(QUENDAL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "the fuzz targets need clang (run tests/fuzz/run.sh)")
    endif()
    if(NOT QUENDAL_TESTS)
        add_compile_options(${QUENDAL_FUZZ_HOOKS})
    endif()
    if(NOT QUENDAL_SANITIZE)
        add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
        add_link_options(-fsanitize=address,undefined)
    endif()
endif()

# Warnings for the project's own code only (third-party headers come in as system headers).
# Passing a class object (an NRef) through "..." is an error: the formatters read pointers there
# (a g++ warning; clang has no such option). A dropped NResult (or other [[nodiscard]] value) is an
# error too: a failure nobody looks at is a bug waiting to happen; write `(void)call(); // why`.
# -Wshadow, -Wsuggest-override, -Wformat=2 and -Wvla catch mistakes that have bitten code of this
# kind: a local hiding a member, an override that silently stops overriding, a format string that is
# not a literal, a stack array sized by outside input.
set(QUENDAL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror=unused-result -Wshadow -Wsuggest-override
    -Wformat=2 -Wvla)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QUENDAL_WARNINGS -Werror=conditionally-supported)
endif()
# CI (scripts/test.sh) turns warnings into errors; a local build only reports them, so a newer
# compiler's new warning never stops someone's work.
option(QUENDAL_WERROR "Treat warnings in the project's own code as errors" OFF)
if(QUENDAL_WERROR)
    list(APPEND QUENDAL_WARNINGS -Werror)
endif()

# quendal_library(<name> SOURCES ... [DEPENDS ...]): one static library per source folder.
function(quendal_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    quendal_unity_order(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    if(NOT QUENDAL_UNITY_LIBRARIES)
        set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${QUENDAL_WARNINGS})
    if(ARG_DEPENDS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
    set_property(GLOBAL APPEND PROPERTY QUENDAL_LIBRARIES ${name})
endfunction()

# The libraries and what each links, as CMake has them once every folder is read:
# <build>/library_graph.txt, "<library>\t<linked;...>" a line. tools/library_graph.py reads the same
# from the CMake files' text (CI checks the architecture page and the includes before anything is
# configured); a test compares the two (tests/tools/).
function(quendal_write_library_graph)
    get_property(libraries GLOBAL PROPERTY QUENDAL_LIBRARIES)
    set(lines "")
    foreach(library IN LISTS libraries)
        get_target_property(links ${library} LINK_LIBRARIES)
        get_target_property(interface_links ${library} INTERFACE_LINK_LIBRARIES)
        set(all "")
        foreach(link IN LISTS links interface_links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(link AND NOT link MATCHES "-NOTFOUND$")
                list(APPEND all "${link}")
            endif()
        endforeach()
        list(REMOVE_DUPLICATES all)
        list(JOIN all ";" joined)
        string(APPEND lines "${library}\t${joined}\n")
    endforeach()
    file(WRITE "${CMAKE_BINARY_DIR}/library_graph.txt" "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quendal_write_library_graph)

# quendal_test(<name> SOURCES ... DEPENDS ... [QT]): one GoogleTest program per library. With QT the
# program links the foundation's Qt layer and offers it at start-up (tests/support/test_main_qt.cpp).
# CTest runs every test as a process of its own, named <name>.<Suite>.<Test> and labelled <name>
# (`ctest -L net`), so a test that leans on another's leftovers fails, and a failure names the test.
# With QUENDAL_TEST_PROCESS=suite (CI's test script) each suite is a process instead, named
# <name>.<Suite>: a process costs 0.2-1 s of CPU to start under the sanitizers, and a program has about
# five tests a suite; a suite that leans on another suite's leftovers still fails. The tests are
# listed when CTest starts, so the build never runs a test program.
include(GoogleTest)
set(QUENDAL_TEST_PROCESS test CACHE STRING "What CTest runs as one process: each test, or each suite")
set_property(CACHE QUENDAL_TEST_PROCESS PROPERTY STRINGS test suite)
if(NOT QUENDAL_TEST_PROCESS MATCHES "^(test|suite)$")
    message(FATAL_ERROR "QUENDAL_TEST_PROCESS is test or suite, not '${QUENDAL_TEST_PROCESS}'")
endif()
function(quendal_test name)
    cmake_parse_arguments(ARG "QT;PROCESSOR" "TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    quendal_unity_order(ARG_SOURCES)
    add_executable(${name}_tests ${ARG_SOURCES})
    target_compile_options(${name}_tests PRIVATE ${QUENDAL_WARNINGS} ${QUENDAL_TEST_CODE_OPTIONS})
    set(support test_support)
    if(ARG_QT)
        set(support test_support_qt)
    endif()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} ${support} GTest::gtest GTest::gmock)
    if(ARG_QT)
        quendal_precompiled(${name}_tests tests_qt ${PROJECT_SOURCE_DIR}/tests/support/TestsPrecompiledQt.h
                            LIBS GTest::gtest foundation_qt)
    else()
        quendal_precompiled(${name}_tests tests ${PROJECT_SOURCE_DIR}/tests/support/TestsPrecompiled.h
                            LIBS GTest::gtest)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    # Leaks and returned-from stack frames are looked for once per program, in the whole run below,
    # which runs every test: the leak check at a process's exit costs about 0.1 s of CPU, and the
    # frames kept aside for use after return about 0.1-0.2 s at start-up (mapping and clearing them),
    # paid again by each one-test process otherwise.
    if(QUENDAL_TSAN)
        # A longer access history: a report whose earlier access can no longer be traced back ("failed
        # to restore the stack") cannot be matched by a suppression, so a known report inside Qt's
        # posted-event list came through now and then.
        set(environment "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
        set(whole_environment ${environment})
    else()
        # intercept_tls_get_addr=0: the sanitizer runtime records each dynamic TLS block (a module's
        # thread-local storage made on first use) by guessing its bounds from the C library's layout.
        # For some blocks (the GL driver's, first touched on the main thread) the guess read a
        # header that is not there, and the leak check at exit scanned that range and crashed
        # ("LeakSanitizer has encountered a fatal error" after every test had passed: about one run
        # in three of a GL test program here). The blocks are ordinary heap blocks reachable from the
        # thread's own TLS, so the leak check still sees the pointers they hold.
        set(sanitizer_options "abort_on_error=0:intercept_tls_get_addr=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
        set(environment "ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=0:${sanitizer_options}")
        set(whole_environment "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:${sanitizer_options}")
        if(QUENDAL_TEST_PROCESS STREQUAL "suite")
            # Five times fewer processes: each suite looks for both itself, so CI can leave a threaded
            # program's whole run to ThreadSanitizer (scripts/test.sh).
            set(environment ${whole_environment})
        endif()
    endif()
    # Mesa's software rasteriser starts a drawing thread per core and has them meet at a barrier for
    # every frame; with several test programs drawing side by side on a busy machine each frame waits
    # for the slowest of them, and a whole run of the GL programs took several times its length. Two
    # threads draw the same pictures (a 2-core machine gets no more by default).
    # No session bus: without an address libdbus starts one through the X display for the first Qt
    # call that asks (a main window's menu bar does), and on a busy machine that start could hold the
    # GUI thread for minutes. An address where nothing listens fails at once.
    set(no_bus "DBUS_SESSION_BUS_ADDRESS=unix:abstract=quendal-tests-no-session-bus")
    list(APPEND environment "QT_QPA_PLATFORM=offscreen" "LP_NUM_THREADS=2" "${no_bus}" ${ARG_ENVIRONMENT})
    list(APPEND whole_environment "QT_QPA_PLATFORM=offscreen" "LP_NUM_THREADS=2" "${no_bus}" ${ARG_ENVIRONMENT})
    # The listing runs under ASan on a machine that may be busy: a generous limit.
    if(QUENDAL_TEST_PROCESS STREQUAL "suite")
        # Listed again only when the program is newer than the list.
        set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_suites.cmake")
        string(CONCAT suites_include
            "set(quendal_program [=[$<TARGET_FILE:${name}_tests>]=])\n"
            "set(quendal_list_file [=[${suites_file}]=])\n"
            "if(NOT EXISTS \"\${quendal_program}\")\n"
            "  add_test([=[${name}.NotBuilt]=] [=[${name}_tests-NOT_BUILT]=])\n"
            "else()\n"
            "  if(NOT EXISTS \"\${quendal_list_file}\" OR \"\${quendal_program}\" IS_NEWER_THAN \"\${quendal_list_file}\")\n"
            "    set(quendal_prefix ${name})\n"
            "    set(quendal_timeout ${ARG_TIMEOUT})\n"
            "    include([=[${PROJECT_SOURCE_DIR}/cmake/QuendalListSuites.cmake]=])\n"
            "  endif()\n"
            "  include(\"\${quendal_list_file}\")\n"
            "  if(${name}_discovered STREQUAL [=[${name}.ListingFailed]=])\n"
            "    file(REMOVE \"\${quendal_list_file}\")\n"
            "  endif()\n"
            "endif()\n")
        file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_suites_include.cmake"
             CONTENT "${suites_include}")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
            "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_suites_include.cmake")
    else()
        gtest_discover_tests(${name}_tests
            TEST_PREFIX "${name}."
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            NO_PRETTY_TYPES NO_PRETTY_VALUES
            TEST_LIST ${name}_discovered
            PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name})
    endif()
    # Besides, the whole program once in a shuffled order (the seed is in its output): a test that
    # leaves state behind in the process, or needs another's, fails there.
    # A high cost makes CTest start these long runs first, so they do not end a parallel run alone; the
    # longest first, by the seconds a run measured (tests/test_costs.txt).
    add_test(NAME ${name}.WholeProgramShuffled COMMAND ${name}_tests --gtest_shuffle)
    set(whole_cost 1000)
    file(STRINGS ${PROJECT_SOURCE_DIR}/tests/test_costs.txt measured REGEX "^${name}\\.WholeProgramShuffled ")
    if(measured MATCHES "^[^ ]+ [0-9]+ ([0-9]+)")
        math(EXPR whole_cost "1000 + ${CMAKE_MATCH_1}")
    endif()
    set_tests_properties(${name}.WholeProgramShuffled PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${name};whole"
        COST ${whole_cost} ENVIRONMENT "${whole_environment}")
    # PROCESSOR: the programs that draw through the Direct3D 11 stand-in run whole once more with their
    # contexts on the stand-in's processor device (tests/support/NGLPixelFixture.h, testRasterizer):
    # the pictures the GL's tests check, drawn by the processor.
    if(ARG_PROCESSOR)
        add_test(NAME ${name}.WholeProgramOnTheProcessor COMMAND ${name}_tests --gtest_shuffle)
        set_tests_properties(${name}.WholeProgramOnTheProcessor PROPERTIES TIMEOUT ${ARG_TIMEOUT}
            LABELS "${name};whole" COST ${whole_cost}
            ENVIRONMENT "${whole_environment};QUENDAL_TEST_DEVICE=processor")
    endif()
    # The environment is a list, which the discovery's PROPERTIES would split into words: a script of
    # our own, read by CTest after the discovered tests, sets it on all of them.
    set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_environment.cmake")
    file(WRITE "${environment_file}"
        "if(${name}_discovered)\n"
        "  set_tests_properties(\${${name}_discovered} PROPERTIES ENVIRONMENT \"${environment}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
endfunction()
