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
# (a g++ warning; clang has no such option).
# -Wshadow, -Wsuggest-override, -Wformat=2 and -Wvla catch mistakes that have bitten code of this
# kind: a local hiding a member, an override that silently stops overriding, a format string that is
# not a literal, a stack array sized by outside input.
set(QUENDAL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow -Wsuggest-override -Wformat=2 -Wvla)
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

# quendal_test(<name> SOURCES ... DEPENDS ...): one GoogleTest program per library, run by CTest.
function(quendal_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    add_executable(${name}_tests ${ARG_SOURCES})
    target_compile_options(${name}_tests PRIVATE ${QUENDAL_WARNINGS})
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} test_support GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name}_tests)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
endfunction()
