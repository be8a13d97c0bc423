# Helpers every folder uses, so a folder's CMakeLists.txt stays a few lines long and
# new sources, tests and fuzz targets are picked up by adding files.

# Tests list themselves when ctest runs (under xvfb-run where a display is needed),
# not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# odx_library(<target> [SHARED] [DIRS sub...] [SOURCES extra...] [LIBS libs...] [PUBLIC_LIBS libs...])
# Builds every *.cpp of the calling folder and of each concept sub-folder named in DIRS
# (not recursive) into <target>, a static library unless SHARED is given.
function(odx_library target)
  cmake_parse_arguments(A "SHARED" "" "DIRS;SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  set(_src)
  foreach(_d . ${A_DIRS})
    file(GLOB _s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.c)
    list(APPEND _src ${_s})
  endforeach()
  if(A_SHARED)
    add_library(${target} SHARED ${_src} ${A_SOURCES})
  else()
    add_library(${target} STATIC ${_src} ${A_SOURCES})
  endif()
  target_link_libraries(${target} PRIVATE ${A_LIBS} PUBLIC ${A_PUBLIC_LIBS})
endfunction()

# odx_tests(LABEL <label> [PREFIX <name>] [DIRS sub...] [LIBS libs...] [ENVIRONMENT VAR=value...]
#           [RESOURCE_LOCK <name>] [NO_GTEST_MAIN])
# Every tests/*_test.cpp of the calling folder and of each concept sub-folder named in
# DIRS (<sub>/tests/*_test.cpp) becomes its own test program <prefix>_<file>, labelled
# <label> so "ctest -L <label>" runs one module.
# tests/support/*.cpp, when present, is a helper library linked into all of them.
# Tests that share a RESOURCE_LOCK never run at the same time: tests that put windows on
# the one virtual display take "display", since overlapping windows steal each other's
# pointer events and leave obscured pixels undefined.
function(odx_tests)
  cmake_parse_arguments(A "NO_GTEST_MAIN" "LABEL;PREFIX;RESOURCE_LOCK" "DIRS;LIBS;ENVIRONMENT" ${ARGN})
  set(_lock)
  if(A_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(NOT A_PREFIX)
    set(A_PREFIX ${A_LABEL})
  endif()
  set(_tests)
  foreach(_d . ${A_DIRS})
    file(GLOB _t CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/tests/*_test.cpp)
    list(APPEND _tests ${_t})
  endforeach()
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  set(_libs ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(_support)
    add_library(${A_PREFIX}_testsupport STATIC ${_support})
    target_link_libraries(${A_PREFIX}_testsupport PUBLIC ${_libs})
    list(PREPEND _libs ${A_PREFIX}_testsupport)
  endif()
  if(NOT A_NO_GTEST_MAIN)
    list(APPEND _libs GTest::gtest_main)
  endif()
  foreach(_f IN LISTS _tests)
    get_filename_component(_n ${_f} NAME_WE)
    set(_t ${A_PREFIX}_${_n})
    add_executable(${_t} ${_f})
    target_link_libraries(${_t} PRIVATE ${_libs})
    gtest_discover_tests(${_t}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${A_LABEL} ${_lock}
      DISCOVERY_TIMEOUT 120)
    odx_tests_environment(${_t} ${A_ENVIRONMENT})
  endforeach()
endfunction()

# odx_tests_environment(<test program> VAR=value...)
# Sets the environment of every test discovered in <test program>. Discovery at test
# time keeps only the first entry of a list passed through gtest_discover_tests'
# PROPERTIES, so the whole list is set by a script that ctest reads after discovery.
function(odx_tests_environment target)
  if(NOT ARGN)
    return()
  endif()
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARGN}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# odx_fuzzers(LIBS libs...)
# With ODONTEX_FUZZ on, every fuzz/*_fuzz.cpp of the calling folder becomes a libFuzzer
# program in <build>/fuzzers; fuzz/corpus/<name>/ holds its seed inputs, if any.
if(ODONTEX_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(odx_fuzzers)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  if(NOT ODONTEX_FUZZ)
    return()
  endif()
  file(GLOB _fuzz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(_f IN LISTS _fuzz)
    get_filename_component(_n ${_f} NAME_WE)
    add_executable(${_n} ${_f})
    target_link_libraries(${_n} PRIVATE ${A_LIBS})
    target_link_options(${_n} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${_n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${_n})
      file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers/corpus)
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${_n}
           ${PROJECT_BINARY_DIR}/fuzzers/corpus/${_n} SYMBOLIC)
    endif()
    add_dependencies(fuzzers ${_n})
  endforeach()
endfunction()

# odx_add_subdirectories(a b c): adds the listed sub-folders that exist yet.
macro(odx_add_subdirectories)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
