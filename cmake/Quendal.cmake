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

if(QUENDAL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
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

# The fuzz build (tests/fuzz/run.sh): clang, every object instrumented for libFuzzer and checked by
# AddressSanitizer and UBSan; only the fuzz targets and the libraries they use are built.
option(QUENDAL_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)
if(QUENDAL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "the fuzz targets need clang (run tests/fuzz/run.sh)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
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
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${QUENDAL_WARNINGS})
    if(ARG_DEPENDS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
endfunction()

# quendal_test(<name> SOURCES ... DEPENDS ... [QT]): one GoogleTest program per library. With QT the
# program links the foundation's Qt layer and offers it at start-up (tests/support/test_main_qt.cpp).
# CTest runs every test as a process of its own, named <name>.<Suite>.<Test> and labelled <name>
# (`ctest -L net`), so a test that leans on another's leftovers fails, and a failure names the test.
# The tests are listed when CTest starts (PRE_TEST), so the build never runs a test program.
include(GoogleTest)
function(quendal_test name)
    cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    add_executable(${name}_tests ${ARG_SOURCES})
    target_compile_options(${name}_tests PRIVATE ${QUENDAL_WARNINGS})
    set(support test_support)
    if(ARG_QT)
        set(support test_support_qt)
    endif()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} ${support} GTest::gtest GTest::gmock)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    if(QUENDAL_TSAN)
        set(environment "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    else()
        set(environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    endif()
    list(APPEND environment "QT_QPA_PLATFORM=offscreen" ${ARG_ENVIRONMENT})
    # The listing runs under ASan on a machine that may be busy: a generous limit.
    gtest_discover_tests(${name}_tests
        TEST_PREFIX "${name}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        NO_PRETTY_TYPES NO_PRETTY_VALUES
        TEST_LIST ${name}_discovered
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name})
    # Besides, the whole program once in a shuffled order (the seed is in its output): a test that
    # leaves state behind in the process, or needs another's, fails there.
    add_test(NAME ${name}.WholeProgramShuffled COMMAND ${name}_tests --gtest_shuffle)
    set_tests_properties(${name}.WholeProgramShuffled PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${name};whole"
        ENVIRONMENT "${environment}")
    # The environment is a list, which the discovery's PROPERTIES would split into words: a script of
    # our own, read by CTest after the discovered tests, sets it on all of them.
    set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_environment.cmake")
    file(WRITE "${environment_file}"
        "if(${name}_discovered)\n"
        "  set_tests_properties(\${${name}_discovered} PROPERTIES ENVIRONMENT \"${environment}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
endfunction()
