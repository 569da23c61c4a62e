# Helpers shared by every module's CMakeLists.txt.

# land_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [ENV <VAR=value...>]
#           [WORKDIR <folder>])
# Builds one GoogleTest executable and registers it with CTest (default label: unit). The test runs
# in its module's source folder, or in WORKDIR (a test of a whole program runs where the program
# does, beside the files it finds in its working folder).
function(land_test name)
    cmake_parse_arguments(T "" "TIMEOUT;WORKDIR" "SOURCES;LIBS;LABELS;ENV;ARGS" ${ARGN})
    if(NOT BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    # In the sanitizer build a test's own sources compile unoptimised: the test macros' expansions
    # under the sanitizers compile a third faster at -O0, and the code under test keeps its -O1.
    target_compile_options(${name} PRIVATE $<$<CONFIG:Check>:-O0>)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    if(NOT T_WORKDIR)
        set(T_WORKDIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS} WORKING_DIRECTORY ${T_WORKDIR})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;QT_QPA_PLATFORM=offscreen;LAND_TEST_OUT=${CMAKE_BINARY_DIR}/test-out;${T_ENV}")
endfunction()

# land_test_part(<name> <program> <gtest filter>)
# One more test of a land_test program: the cases the filter selects, with the program's folder,
# labels, time limit and environment. The program's own test then leaves them out (its ARGS).
function(land_test_part name program filter)
    if(NOT TEST ${program})
        return()
    endif()
    get_test_property(${program} WORKING_DIRECTORY folder)
    get_test_property(${program} LABELS labels)
    get_test_property(${program} TIMEOUT timeout)
    get_test_property(${program} ENVIRONMENT environment)
    add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter} WORKING_DIRECTORY ${folder})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# land_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target; built only with -DFUZZ=ON and clang. In a test build without FUZZ the same
# entry point is linked with a small driver into the test <name>_replay, which runs every input
# of the target once: the files directly in seeds/ and regressions/ beside the first source
# (shared by the fuzz targets of that folder) and those in seeds/<name>/ and regressions/<name>/.
# Missing folders are skipped. The fuzzer starts from the same seeds:
#   out/<name> <folder>/seeds/<name> <folder>/seeds
# In a fuzz build the target `fuzz_targets` builds every fuzz target and nothing else, and the
# test <name>_replay (label fuzz) runs the libFuzzer binary once over the same inputs, without
# fuzzing (cmake/fuzz-replay).
set(LAND_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/FuzzReplayMain.cpp)
set(LAND_FUZZ_REPLAY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/fuzz-replay)
if(FUZZ)
    add_custom_target(fuzz_targets)
endif()
function(land_fuzz name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    list(GET F_SOURCES 0 first)
    cmake_path(ABSOLUTE_PATH first BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET first PARENT_PATH folder)
    set(inputs ${folder}/seeds ${folder}/seeds/${name} ${folder}/regressions ${folder}/regressions/${name})
    if(FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        add_dependencies(fuzz_targets ${name})
        add_test(NAME ${name}_replay COMMAND ${LAND_FUZZ_REPLAY_SCRIPT} $<TARGET_FILE:${name}> ${inputs}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        set_tests_properties(${name}_replay PROPERTIES LABELS fuzz TIMEOUT 300
            ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;QT_QPA_PLATFORM=offscreen;LAND_TEST_OUT=${CMAKE_BINARY_DIR}/test-out")
        return()
    endif()
    if(NOT BUILD_TESTS)
        return()
    endif()
    add_executable(${name}_replay ${F_SOURCES} ${LAND_FUZZ_REPLAY_MAIN})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${inputs}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 300
        ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;QT_QPA_PLATFORM=offscreen;LAND_TEST_OUT=${CMAKE_BINARY_DIR}/test-out")
endfunction()

# land_bench(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable; built only with -DBUILD_BENCH=ON. Name it bench_<topic>.
function(land_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# land_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, in name order.
# Lets several people grow one module folder (net/, engine/...) without editing a shared list.
function(land_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# land_version_file(<program path> <a,b,c,d>)
# Writes the program's version text into "<program path>.version", where
# platform::ReadProgramVersion finds it (Linux programs carry no version resource). Each program
# that has a version calls this once, with its one version value.
function(land_version_file program version)
    if(NOT version MATCHES "^[0-9]+,[0-9]+,[0-9]+,[0-9]+$")
        message(FATAL_ERROR "land_version_file: ${program}: \"${version}\" is not a,b,c,d")
    endif()
    file(GENERATE OUTPUT ${program}.version CONTENT "${version}\n")
endfunction()
