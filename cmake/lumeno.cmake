# lumeno_component(NAME <lib> [DEPS <libs...>] [TEST_DEPS <libs...>]
#                  [TEST_SUPPORT_DEPS <libs...>] [OWN_PROCESS <test files...>]
#                  [QT])
# Builds the static library <lib> from the folder's *.cpp and, on Linux, its
# posix/*.cpp. The folder's *_test.cpp files become two test programs:
# <lib>_tests for the unit tests and <lib>_net_tests for the *_net_test.cpp
# ones, labelled "net" and run by scripts/test in a network of their own
# (scripts/isolated). ctest still runs every test case in a process of its
# own. A file that sets up the whole process gets a program of its own,
# <lib>_<file> (see lumeno_test_owns_process); lumeno_test_program() names the
# program that holds a file. Every <file>_benchmark.cpp becomes a Google
# Benchmark program <lib>_<file> in bin/, which ctest does not run;
# scripts/bench runs kivlib_text_benchmark, lumenoapp_lumeno_in_benchmark and
# lumenoapp_host_interface_benchmark, not xtti_archive_load_benchmark (run it
# by hand). QT links Qt 5 Core and runs moc on the folder's headers.
# Who links <lib> sees its public headers; its own programs, and a program
# that links the INTERFACE target <lib>_internal, see the whole folder. The
# target <lib>_test_support gives tests the folder's *_test_support.h, which
# the public headers leave out, and is the static library of their bodies,
# the folder's *_test_support.cpp, where it has any (an INTERFACE target
# otherwise); TEST_SUPPORT_DEPS names the test support that those files
# include.
#
# Every test program is also a dependency of the target lumeno_tests, which
# builds what the suite runs and nothing else.

# lumeno_test_flags(<target>): how a test program's own files are compiled.
# The code under test (the libraries) keeps the build's flags.
# - Line tables only in the default build type: full debug information cost
#   a quarter of their compile time, and line tables still give a backtrace
#   its lines.
# - -O1 there too: -O2 cost a third more time, for code that runs once.
# - -O0 in a sanitizer build: the sanitizers check unoptimised code as well,
#   and optimising the test files took a third of the address sanitizer
#   build.
function(lumeno_test_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(LUMENO_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  endif()
endfunction()

# Precompiled GoogleTest for the test programs: every test file includes it,
# and parsing it is a fair part of compiling one. Qt stays out: its keyword
# macros (slots, signals, emit) would reach every test file. The header is
# built once and reused by every test program. Its holder and every test
# program link Qt Core, which the tree needs anyway: the flags must match for
# the header to be used.
function(lumeno_test_pch)
  set(pch lumeno_test_pch)
  if(TARGET ${pch})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/lumeno_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Holds the precompiled header of the test programs.\n")
  endif()
  # A program like those that reuse it: a library's flags (-fPIC, not
  # -fPIE) would make the header unusable to them.
  add_executable(${pch} ${source})
  target_link_libraries(${pch} PRIVATE GTest::gtest_main Qt5::Core)
  target_precompile_headers(${pch} PRIVATE <gtest/gtest.h>)
  lumeno_test_flags(${pch})
endfunction()

# Found here, in the top folder, so that every folder sees the target.
find_package(Qt5 COMPONENTS Core REQUIRED)

if(NOT TARGET lumeno_tests)
  add_custom_target(lumeno_tests)
endif()

# lumeno_test_owns_process(<out> <file> <own...>): true in <out> when <file>
# is one of <own...>, the test files (relative to the folder) that the
# component names under OWN_PROCESS, each with its reason. Such a file sets up
# state for the whole process at load time (a global test environment, types
# registered with the type registry, code run from a namespace-scope
# initialiser, a main() of its own), moves the process into a network of its
# own, or tests what happens at exit, which every object the program links
# takes part in: in a shared program it would impose its state on the other
# files' tests or depend on theirs. The list, not the files' text, decides, so
# that a reader finds a test's program in the folder's CMakeLists.txt and an
# edit of a test file does not configure the tree again.
function(lumeno_test_owns_process out file)
  file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${file})
  if(name IN_LIST ARGN)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# lumeno_test_program(<out> <lib> <file base>): the test program that holds
# <file base>.cpp of component <lib>, e.g. lumeno_test_program(t lumenoapp
# symbols_test).
function(lumeno_test_program out lib base)
  get_property(program GLOBAL PROPERTY lumeno_test_program_${lib}_${base})
  if(NOT program)
    message(FATAL_ERROR "${lib} has no test file ${base}.cpp")
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# lumeno_test_executable(<exe> <lib> <label> <files...>), called by
# lumeno_component (whose C_TEST_DEPS it links too).
function(lumeno_test_executable exe lib label)
  set(files ${ARGN})
  add_executable(${exe} ${files})
  # Qt Core named here too, so that every program has the holder's flags.
  # The component's own tests see the whole folder.
  target_link_libraries(${exe} PRIVATE ${lib}_internal ${C_TEST_DEPS} GTest::gmock GTest::gtest_main Qt5::Core)
  target_precompile_headers(${exe} REUSE_FROM lumeno_test_pch)
  lumeno_test_flags(${exe})
  # Messages that start with the program's name are checked against it.
  target_compile_definitions(${exe} PRIVATE LUMENO_TEST_PROGRAM="${exe}")
  # Test names meet in one program: a name twice, or one suite in two files
  # (whose fixtures would then clash), fails the build.
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${exe}.names)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp} "-DFILES=${files}" -P ${LUMENO_CMAKE_DIR}/check_test_names.cmake
    DEPENDS ${files} ${LUMENO_CMAKE_DIR}/check_test_names.cmake
    COMMENT "Checking the test names of ${exe}" VERBATIM)
  add_custom_target(${exe}_names DEPENDS ${stamp})
  add_dependencies(${exe} ${exe}_names)
  add_dependencies(lumeno_tests ${exe})
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS "${label}")
  foreach(file ${files})
    get_filename_component(base ${file} NAME_WE)
    set_property(GLOBAL PROPERTY lumeno_test_program_${lib}_${base} ${exe})
  endforeach()
endfunction()

set(LUMENO_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# lumeno_link(<original> <link>): <link> made a symbolic link to <original>,
# unless it is one already (a moved folder gets a new one).
function(lumeno_link original link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL original)
      return()
    endif()
    file(REMOVE ${link})
  endif()
  get_filename_component(dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${original} ${link} SYMBOLIC)
endfunction()

# lumeno_stage_tree(<tree> <headers...>): <tree> holds links to <headers>
# (relative to the current folder) and nothing else.
function(lumeno_stage_tree tree)
  set(wanted ${ARGN})
  # Links to headers since removed, made internal or test support go on
  # reconfigure.
  file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
  foreach(header ${staged})
    if(NOT header IN_LIST wanted)
      file(REMOVE ${tree}/${header})
    endif()
  endforeach()
  foreach(header ${wanted})
    lumeno_link(${CMAKE_CURRENT_SOURCE_DIR}/${header} ${tree}/${header})
  endforeach()
endfunction()

# lumeno_stage_headers(<public dir> <test dir> <private dir>): the include
# trees of the component in the current folder <folder>. <public dir>/<folder>
# holds links to the headers others may include: every *.h but *_internal.h
# and *_test_support.h. <test dir>/<folder> holds the *_test_support.h (and
# posix/*_test_support.h) that other components' tests use. In <private dir>,
# <folder> links the whole source folder, for the component itself, its own
# programs and whoever names <lib>_internal.
function(lumeno_stage_headers public test private)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER headers EXCLUDE REGEX "_internal\\.h$")
  set(support ${headers})
  list(FILTER headers EXCLUDE REGEX "_test_support\\.h$")
  list(FILTER support INCLUDE REGEX "_test_support\\.h$")
  file(GLOB platform_support CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/posix/*_test_support.h)
  lumeno_stage_tree(${public}/${folder} ${headers})
  lumeno_stage_tree(${test}/${folder} ${support} ${platform_support})
  lumeno_link(${CMAKE_CURRENT_SOURCE_DIR} ${private}/${folder})
endfunction()

# lumeno_public_headers(<target> <libs...>): the public headers of the
# components <libs>, and nothing else of theirs, for a program that links none
# of them but reads a header of plain constants or layouts.
function(lumeno_public_headers target)
  foreach(lib ${ARGN})
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${lib})
  endforeach()
endfunction()

function(lumeno_component)
  cmake_parse_arguments(C "QT" "NAME" "DEPS;TEST_DEPS;TEST_SUPPORT_DEPS;OWN_PROCESS" ${ARGN})
  if(C_QT)
    find_package(Qt5 COMPONENTS Core REQUIRED)
    list(APPEND C_DEPS Qt5::Core)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  lumeno_test_pch()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(UNIX)
    file(GLOB platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
    list(APPEND sources ${platform})
  endif()
  set(tests ${sources})
  set(benchmarks ${sources})
  set(support ${sources})
  list(FILTER sources EXCLUDE REGEX "_(test|benchmark|test_support)\\.cpp$")
  list(FILTER support INCLUDE REGEX "_test_support\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER benchmarks INCLUDE REGEX "_benchmark\\.cpp$")
  add_library(${C_NAME} STATIC ${sources} ${headers})
  # Whoever links the component sees its public headers only; a reach into
  # its internals names ${C_NAME}_internal and so shows in the build.
  set(public ${CMAKE_BINARY_DIR}/include/${C_NAME})
  set(private ${CMAKE_BINARY_DIR}/include-private/${C_NAME})
  set(test ${CMAKE_BINARY_DIR}/include-test/${C_NAME})
  lumeno_stage_headers(${public} ${test} ${private})
  target_include_directories(${C_NAME} PRIVATE ${private})
  target_include_directories(${C_NAME} PUBLIC ${public})
  add_library(${C_NAME}_internal INTERFACE)
  target_include_directories(${C_NAME}_internal INTERFACE ${private})
  target_link_libraries(${C_NAME}_internal INTERFACE ${C_NAME})
  # What tests share of this one: its *_test_support.h, with the bodies that
  # need not be inline built once. A test program, fuzz target or benchmark
  # names it to reach them.
  if(support)
    add_library(${C_NAME}_test_support STATIC ${support})
    target_link_libraries(${C_NAME}_test_support PUBLIC GTest::gtest)
    set(scope PUBLIC)
  else()
    add_library(${C_NAME}_test_support INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${C_NAME}_test_support ${scope} ${test})
  target_link_libraries(${C_NAME}_test_support ${scope} ${C_NAME} ${C_TEST_SUPPORT_DEPS})
  if(C_QT)
    set_target_properties(${C_NAME} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  # The base library, Net and xtti each call the Os layer and are called by
  # it; repeat the group on the link line until every reference is found.
  set_property(TARGET ${C_NAME} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)

  # A stale or misspelt name would leave its file in the shared program.
  foreach(name ${C_OWN_PROCESS})
    if(NOT ${CMAKE_CURRENT_SOURCE_DIR}/${name} IN_LIST tests)
      message(FATAL_ERROR "${C_NAME}: OWN_PROCESS names ${name}, which is no test file of this folder")
    endif()
  endforeach()
  set(unit_tests)
  set(net_tests)
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(label unit)
    if(base MATCHES "_net_test$")
      set(label net)
    endif()
    lumeno_test_owns_process(own ${test} ${C_OWN_PROCESS})
    if(own)
      lumeno_test_executable(${C_NAME}_${base} ${C_NAME} ${label} ${test})
    else()
      list(APPEND ${label}_tests ${test})
    endif()
  endforeach()
  if(unit_tests)
    lumeno_test_executable(${C_NAME}_tests ${C_NAME} unit ${unit_tests})
  endif()
  if(net_tests)
    lumeno_test_executable(${C_NAME}_net_tests ${C_NAME} net ${net_tests})
  endif()

  foreach(benchmark ${benchmarks})
    get_filename_component(base ${benchmark} NAME_WE)
    set(exe ${C_NAME}_${base})
    add_executable(${exe} ${benchmark})
    target_link_libraries(${exe} PRIVATE ${C_NAME}_internal benchmark::benchmark_main)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endforeach()
endfunction()
