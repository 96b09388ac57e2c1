# The libraries built on Asio and Beast (the feed, the program's start-up) compile as a
# unity build: one large file instead of many small ones, so those headers are parsed
# once rather than once a file. The other libraries parse little and change often, and
# the tests' helper names clash when merged: they stay one file at a time. In a unity
# library, names in a file's unnamed namespace must differ from the other files'.
option(TICKVANE_UNITY "Build the program's libraries as a unity build" ON)
set(TICKVANE_UNITY_BATCH 0 CACHE STRING "Source files per unity file; 0: one per library")

# tickvane_unity(TARGET): TARGET compiles as a unity build when TICKVANE_UNITY is on.
function(tickvane_unity name)
  if(TICKVANE_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TICKVANE_UNITY_BATCH})
    # Merged files count as headers to g++, which then warns about every coroutine frame
    # that holds a type of a file's own unnamed namespace.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# tickvane_library(NAME DIR [DEPS...]): a static library of every .cpp in DIR (not below it).
function(tickvane_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# tickvane_tests(NAME DIR [DEPS...]): one GoogleTest program of every .cpp in DIR.
function(tickvane_tests name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
      TICKVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TICKVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  tickvane_discover_tests(${name} ${_srcs})
endfunction()

# Tests that start a real peer, the simulator or the program itself depend on timing:
# those of one kind run one at a time (ctest -j runs the others beside them). A test
# program counts as live when any of its sources uses one of the helpers or
# variables that start such a process; its tests share the lock live_peers. Suites
# that drive the program in a terminal share live_terminal and start first, being
# the longest.
set(TICKVANE_LIVE_MARKERS "_peer|FEEDSIM_|TICKVANE_BIN|TICKVANE_TESTCA|python3|subprocess"
    CACHE INTERNAL "")

# tickvane_discover_tests(PROGRAM SOURCES...): registers PROGRAM's GoogleTest cases.
function(tickvane_discover_tests name)
  set(_props TIMEOUT 300)
  foreach(_src ${ARGN})
    file(STRINGS ${_src} _hit REGEX "${TICKVANE_LIVE_MARKERS}" LIMIT_COUNT 1)
    if(_hit)
      list(APPEND _props RESOURCE_LOCK live_peers)
      break()
    endif()
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()

# tickvane_collect_targets(NAME DIRS...): a target building every program defined in
# DIRS and below them, so programs added there later join by themselves.
function(tickvane_collect_targets name)
  add_custom_target(${name})
  set(_dirs ${ARGN})
  list(TRANSFORM _dirs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      get_target_property(_type ${_t} TYPE)
      if(_type STREQUAL "EXECUTABLE")
        add_dependencies(${name} ${_t})
      endif()
    endforeach()
  endwhile()
endfunction()

# tickvane_python_tests(PREFIX DIR [LIVE] ENV VARS...): one ctest test PREFIX_<suite> per
# DIR/test_*.py, run with unittest in DIR; LIVE marks suites that drive the program
# in a terminal against real peers.
function(tickvane_python_tests prefix dir)
  cmake_parse_arguments(PARSE_ARGV 2 _py "LIVE" "" "ENV")
  set(_lock "")
  set(_cost 0)
  if(_py_LIVE)
    set(_lock live_terminal)
    set(_cost 1000)
  endif()
  file(GLOB _suites CONFIGURE_DEPENDS ${dir}/test_*.py)
  foreach(_suite_path ${_suites})
    get_filename_component(_suite ${_suite_path} NAME_WE)
    add_test(NAME ${prefix}_${_suite}
             COMMAND /usr/bin/python3 -m unittest -v ${_suite}
             WORKING_DIRECTORY ${dir})
    set_tests_properties(${prefix}_${_suite} PROPERTIES
        ENVIRONMENT "${_py_ENV}" TIMEOUT 900 RESOURCE_LOCK "${_lock}" COST ${_cost})
  endforeach()
endfunction()
