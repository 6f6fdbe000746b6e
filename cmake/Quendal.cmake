# Project-wide build helpers.

if(QUENDAL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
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
set(QUENDAL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror=unused-result)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QUENDAL_WARNINGS -Werror=conditionally-supported)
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

# quendal_test(<name> SOURCES ... DEPENDS ... [QT]): one GoogleTest program per library, run by CTest.
# With QT the program links the foundation's Qt layer and offers it at start-up
# (tests/support/test_main_qt.cpp).
function(quendal_test name)
    cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    add_executable(${name}_tests ${ARG_SOURCES})
    target_compile_options(${name}_tests PRIVATE ${QUENDAL_WARNINGS})
    set(support test_support)
    if(ARG_QT)
        set(support test_support_qt)
    endif()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} ${support} GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name}_tests)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
endfunction()
