# Compiles one snippet in syntax-only mode (see CMakeLists.txt).
#   COMPILER, SNIPPET, INCLUDES ("|"-separated folders), MUST_FAIL (ON: the rejected form; OFF: the
#   corrected form, built with QUENDAL_COMPILE_FAIL_CONTROL).
string(REPLACE "|" ";" folders "${INCLUDES}")
set(include_flags)
foreach(folder IN LISTS folders)
    if(folder)
        list(APPEND include_flags "-I${folder}")
    endif()
endforeach()
set(flags -std=c++17 -fsyntax-only -Werror=unused-result ${include_flags})
if(NOT MUST_FAIL)
    list(APPEND flags -DQUENDAL_COMPILE_FAIL_CONTROL)
endif()

execute_process(COMMAND "${COMPILER}" ${flags} "${SNIPPET}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)

if(MUST_FAIL)
    if(result EQUAL 0)
        # Nothing of the compiler's output is printed, so the expected message cannot match.
        message("COMPILE-FAIL-SNIPPET-COMPILED: ${SNIPPET} compiled, but must be rejected")
        cmake_language(EXIT 1)
    endif()
    message("${output}")
else()
    if(NOT result EQUAL 0)
        message("${output}")
        message(FATAL_ERROR "the corrected form of ${SNIPPET} does not compile")
    endif()
endif()
