# Helpers that give every deliverable, test and benchmark the same shape.

# hg_add_library(<target> SOURCES ... [EXPORTS <version script> | EXPORT_REGEX <regex>
#                | EXPORT_LIST <file>] [PUBLIC_LINKS ...] [LINKS ...])
# A shared library named lib<target>.so with hidden symbols. A C library names its exports
# with a version script; a C++ library with a regex over demangled names, from which a script
# of exact names is made at build time (see make_version_script.py). Either way `nm -D`
# shows the library's contract and nothing of what it uses. EXPORT_LIST names the exports
# exactly, one demangled name a line (a generated file may be given); a listed name that no
# object defines fails the link step. The library and its include/ folder are installed; the
# global property HG_INSTALLED_LIBRARIES lists every such library.
function(hg_add_library target)
    cmake_parse_arguments(A "" "EXPORTS;EXPORT_REGEX;EXPORT_LIST" "SOURCES;PUBLIC_LINKS;LINKS" ${ARGN})
    if(A_EXPORT_REGEX OR A_EXPORT_LIST)
        if(A_EXPORT_LIST)
            set(selection --exact ${A_EXPORT_LIST})
        else()
            set(selection "${A_EXPORT_REGEX}")
        endif()
        set(objects ${target}_objects)
        add_library(${objects} OBJECT ${A_SOURCES})
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        add_custom_command(OUTPUT ${script}
            COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/make_version_script.py ${script}
                    ${selection} $<TARGET_OBJECTS:${objects}>
            DEPENDS ${objects} $<TARGET_OBJECTS:${objects}> ${A_EXPORT_LIST}
                    ${CMAKE_SOURCE_DIR}/cmake/make_version_script.py
            COMMAND_EXPAND_LISTS VERBATIM)
        add_custom_target(${target}_map DEPENDS ${script})
        add_library(${target} SHARED $<TARGET_OBJECTS:${objects}>)
        add_dependencies(${target} ${target}_map)
        set(compiled ${objects} ${target})
    else()
        add_library(${target} SHARED ${A_SOURCES})
        set(compiled ${target})
        if(A_EXPORTS)
            set(script ${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS})
        endif()
    endif()
    foreach(t IN LISTS compiled)
        set_target_properties(${t} PROPERTIES
            C_VISIBILITY_PRESET hidden
            CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
        target_include_directories(${t}
            PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
            PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${t} PUBLIC ${A_PUBLIC_LINKS} PRIVATE ${A_LINKS})
    endforeach()
    if(script)
        target_link_options(${target} PRIVATE -Wl,--version-script=${script})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    endif()
    if(NOT HG_SANITIZE AND NOT HG_TSAN)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    # Installed: the library in lib, finding the libraries it links or loads by name beside
    # itself, and its interface's headers in include.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include)
        install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/
                DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    endif()
    set_property(GLOBAL APPEND PROPERTY HG_INSTALLED_LIBRARIES ${target})
endfunction()

# hg_add_test(<name> SOURCES ... [LINKS ...] [ENVIRONMENT ...] [LABELS ...]
#             [SHARDS <n> | PER_CASE | NO_DISCOVER] [PAUSE_SCALE <x>]
#             [THREADS <gtest filter> [THREAD_SOURCES ...]] [ALONE <gtest filter>])
# A GoogleTest executable that CTest runs. By default its cases run in SHARDS processes (4
# when not given), each a CTest test "<name>.shard-<i>-of-<n>" that runs every n-th case
# (GoogleTest's sharding): a test process's start-up under the sanitizers costs more than
# most cases, and a failing case is still named in the shard's output. PER_CASE runs every
# case in a process of its own, a CTest test "<name>.<suite>.<case>": for cases that take
# seconds each (they spread better over the processors one by one) or that need a fresh
# process. A NO_DISCOVER program is one CTest test of its own, labelled with LABELS.
# PAUSE_SCALE (a number above 0, at most 1): the shards run with the simulated monitors' preload
# (testing/oxsim/preload.cpp), which shortens every sleep of the process by that factor: the
# pauses the libraries take on real time (the random pause before a monitor search, a
# monitor's settle time) pass sooner. Only for cases that measure no real time; the threaded
# cases keep real time.
# The cases that THREADS selects (a --gtest_filter pattern) always run one per process and
# carry the label "threads": the threaded cases that the ThreadSanitizer build runs (ctest -L
# threads). THREAD_SOURCES, of SOURCES those that the threaded cases need: the
# ThreadSanitizer build (HG_TSAN) compiles only these, since it runs only those cases.
# The PER_CASE cases that ALONE selects run while no other test runs (RUN_SERIAL): cases whose
# bulk would change what the tests beside them meet.
# Seconds that listing a test program's cases may take (see gtest_discover_tests below).
set(HG_TEST_DISCOVERY_TIMEOUT 300)

function(hg_add_test name)
    if(NOT HG_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "NO_DISCOVER;PER_CASE" "THREADS;SHARDS;PAUSE_SCALE;ALONE"
                          "SOURCES;LINKS;ENVIRONMENT;LABELS;THREAD_SOURCES" ${ARGN})
    if(A_THREADS OR "threads" IN_LIST A_LABELS)
        set_property(GLOBAL APPEND PROPERTY HG_THREAD_TEST_TARGETS ${name})
    endif()
    if(HG_TSAN AND A_THREAD_SOURCES)
        set(A_SOURCES ${A_THREAD_SOURCES})
    endif()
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
        return()
    endif()
    # gtest_discover_tests passes its PROPERTIES on as one flat list, which keeps only the
    # first entry of an ENVIRONMENT: the test launcher sets the environment instead, for the
    # cases and for their discovery alike.
    if(A_ENVIRONMENT)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${A_ENVIRONMENT}")
    endif()
    # Each case is discovered once: the threaded ones with the one label "threads" (the flat
    # list would not carry two), the rest with LABELS. Discovery runs the program (under the
    # sanitizers) when CTest starts: on a loaded machine with two cores that takes far longer
    # than GoogleTest's 5 s default, which would fail the run without a test having failed.
    if(A_THREADS)
        gtest_discover_tests(${name}
            TEST_PREFIX "${name}."
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT ${HG_TEST_DISCOVERY_TIMEOUT}
            TEST_FILTER "${A_THREADS}"
            PROPERTIES LABELS threads)
        set(rest "-${A_THREADS}")
    endif()
    if(A_PER_CASE AND A_ALONE)
        gtest_discover_tests(${name}
            TEST_PREFIX "${name}."
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT ${HG_TEST_DISCOVERY_TIMEOUT}
            TEST_FILTER "${A_ALONE}"
            PROPERTIES RUN_SERIAL TRUE)
        if(rest)
            set(rest "${rest}:${A_ALONE}")
        else()
            set(rest "-${A_ALONE}")
        endif()
    endif()
    if(A_PER_CASE)
        gtest_discover_tests(${name}
            TEST_PREFIX "${name}."
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT ${HG_TEST_DISCOVERY_TIMEOUT}
            TEST_FILTER "${rest}"
            PROPERTIES LABELS "${A_LABELS}")
        return()
    endif()
    if(NOT A_SHARDS)
        set(A_SHARDS 4)
    endif()
    if(NOT A_SHARDS MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "hg_add_test(${name}): SHARDS must be a positive number: '${A_SHARDS}'")
    endif()
    set(filter)
    if(rest)
        set(filter "--gtest_filter=${rest}")
    endif()
    set(scaled)
    if(A_PAUSE_SCALE)
        add_dependencies(${name} oxsim_preload)
        set(scaled "LD_PRELOAD=$<TARGET_FILE:oxsim_preload>" "HG_OXSIM_SLEEP_SCALE=${A_PAUSE_SCALE}")
        # The sanitizer's run-time would otherwise have to be the process's first library.
        if(HG_SANITIZE)
            list(APPEND scaled "ASAN_OPTIONS=verify_asan_link_order=0")
        endif()
    endif()
    math(EXPR last "${A_SHARDS} - 1")
    foreach(shard RANGE ${last})
        math(EXPR number "${shard} + 1")
        set(test ${name}.shard-${number}-of-${A_SHARDS})
        set(environment ${A_ENVIRONMENT} ${scaled} GTEST_TOTAL_SHARDS=${A_SHARDS} GTEST_SHARD_INDEX=${shard})
        add_test(NAME ${test} COMMAND $<TARGET_FILE:${name}> ${filter})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}" LABELS "${A_LABELS}")
    endforeach()
endfunction()

# hg_check_exports(<target> <regex>): a test that every symbol the library defines in its
# dynamic table, demangled, matches the regex.
# hg_check_exports(<target> EXACT <file>): the library exports exactly the names of the file.
function(hg_check_exports target regex)
    if(NOT HG_TESTS)
        return()
    endif()
    if(regex STREQUAL "EXACT")
        set(selection --exact ${ARGV2})
    else()
        set(selection "${regex}")
    endif()
    add_test(NAME ${target}.exports
        COMMAND python3 ${CMAKE_SOURCE_DIR}/testing/check_exports.py $<TARGET_FILE:${target}> ${selection})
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
