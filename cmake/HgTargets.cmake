# Helpers that give every deliverable, test and benchmark the same shape.

# hg_add_library(<target> SOURCES ... [EXPORTS <version script>] [PUBLIC_LINKS ...] [LINKS ...])
# A shared library named lib<target>.so with hidden symbols; only what the version script
# names is exported, so `nm -D` shows the library's contract and nothing of what it uses.
function(hg_add_library target)
    cmake_parse_arguments(A "" "EXPORTS" "SOURCES;PUBLIC_LINKS;LINKS" ${ARGN})
    add_library(${target} SHARED ${A_SOURCES})
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(A_EXPORTS)
        set(script ${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS})
        target_link_options(${target} PRIVATE -Wl,--version-script=${script})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    endif()
    if(NOT HG_SANITIZE)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    target_link_libraries(${target} PUBLIC ${A_PUBLIC_LINKS} PRIVATE ${A_LINKS})
endfunction()

# hg_add_test(<name> SOURCES ... [LINKS ...] [ENVIRONMENT ...] [LABELS ...] [NO_DISCOVER])
# A GoogleTest executable whose cases CTest runs one by one.
function(hg_add_test name)
    if(NOT HG_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "NO_DISCOVER" "" "SOURCES;LINKS;ENVIRONMENT;LABELS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINKS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        HG_SHARED_DATA_DIR="${HG_SHARED_DATA_DIR}"
        HG_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        HG_BINARY_DIR="${CMAKE_BINARY_DIR}"
        HG_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/testing/include)
    if(A_NO_DISCOVER)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}" LABELS "${A_LABELS}")
    else()
        gtest_discover_tests(${name}
            TEST_PREFIX "${name}."
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}" LABELS "${A_LABELS}")
    endif()
endfunction()

# hg_check_exports(<target> <regex>): a test that every symbol the library defines in its
# dynamic table, demangled, matches the regex.
function(hg_check_exports target regex)
    if(NOT HG_TESTS)
        return()
    endif()
    add_test(NAME ${target}.exports
        COMMAND python3 ${CMAKE_SOURCE_DIR}/testing/check_exports.py $<TARGET_FILE:${target}> "${regex}")
endfunction()

# hg_add_benchmark(<name> SOURCES ... [LINKS ...]): a Google Benchmark executable.
function(hg_add_benchmark name)
    if(NOT HG_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
