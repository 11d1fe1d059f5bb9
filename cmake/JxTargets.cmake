# Target helpers. Sources are picked up by glob so that each library folder grows by
# adding files; CONFIGURE_DEPENDS re-globs on every build.

# Test code is most of what the build compiles, and code generation is most of its cost.
# It compiles with line tables only (-g1), so failures still point at their lines, at
# -Og (a third less than -O1), and unoptimised under the sanitizers, where instrumented
# optimisation is most of a test file's compile (-O1 takes 2.4 times as long). The
# libraries under test keep the build's flags.
if(JX_SANITIZE)
  set(jx_test_level -O0)
else()
  set(jx_test_level -Og)
endif()
set(JX_TEST_CODE_FLAGS $<$<CONFIG:RelWithDebInfo>:${jx_test_level}> $<$<CONFIG:RelWithDebInfo>:-g1>)

function(jx_glob out)
  set(files)
  foreach(pattern ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND files ${found})
  endforeach()
  if(files)
    list(REMOVE_DUPLICATES files)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Links the given libraries; a jx_ name that is no target is a mistake (a typo, or a
# library defined below its user) and stops the configuration.
function(jx_link_existing target scope)
  foreach(dep ${ARGN})
    if(dep MATCHES "^jx_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${target} links ${dep}, which is not defined (yet)")
    endif()
    target_link_libraries(${target} ${scope} ${dep})
  endforeach()
endfunction()

# jx_library(name GLOBS <patterns> [DEPS <libs>] [PRIVATE_DEPS <libs>])
# Every source file of the folders belongs to the library: folders are never split.
function(jx_library name)
  cmake_parse_arguments(A "" "" "GLOBS;DEPS;PRIVATE_DEPS" ${ARGN})
  jx_glob(srcs ${A_GLOBS})
  if(NOT srcs)
    message(FATAL_ERROR "library ${name} has no sources in ${A_GLOBS}")
  endif()
  add_library(${name} STATIC ${srcs})
  jx_unity_build(${name} ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${JX_FUZZ_COVERAGE})
  jx_link_existing(${name} PUBLIC ${A_DEPS})
  jx_link_existing(${name} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# Test headers that bring in Xlib: its macros (None, Bool, Status, KeyPress...) break the
# code of any file after it in a batch.
file(GLOB_RECURSE jx_test_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.h)
set(JX_X11_TEST_HEADERS)
foreach(header ${jx_test_headers})
  file(STRINGS ${header} x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
  if(x11)
    get_filename_component(header_name ${header} NAME)
    list(APPEND JX_X11_TEST_HEADERS ${header_name})
  endif()
endforeach()

# jx_unity_build(target sources...): with JX_UNITY_BUILD, the target compiles its files in
# batches: libraries and test binaries alike, so the names a file keeps to itself must
# differ from those of the other files of its target. A file that includes Xlib (itself
# or through a test header), or has SKIP_UNITY_BUILD_INCLUSION set in the target's
# folder, compiles alone.
# A file's batch follows from a hash of its name, and the number of batches is a power of
# two: a new file joins one batch and moves no other, and when the count doubles each
# batch splits in two. As files are added, files that compiled apart never meet in a
# batch, so a clash of file-local names always involves the file just added or changed.
function(jx_unity_build target)
  if(NOT JX_UNITY_BUILD)
    return()
  endif()
  set(batched)
  foreach(src ${ARGN})
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    file(STRINGS ${src} includes REGEX "^#include [<\"]")
    foreach(line ${includes})
      if(line MATCHES "^#include <X11/")
        set(skip ON)
      elseif(line MATCHES "^#include \"([^\"]*/)?([^/\"]+)\"" AND CMAKE_MATCH_2 IN_LIST JX_X11_TEST_HEADERS)
        set(skip ON)
      endif()
    endforeach()
    if(NOT skip)
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(batches 1)
  while(batches LESS 64)
    math(EXPR room "${batches} * ${JX_UNITY_BATCH_SIZE}")
    if(room GREATER_EQUAL count)
      break()
    endif()
    math(EXPR batches "${batches} * 2")
  endwhile()
  foreach(src ${batched})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${src})
    string(MD5 hash "${name}")
    string(SUBSTRING "${hash}" 0 7 hex)
    math(EXPR batch "0x${hex} % ${batches}")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP "batch${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class with a base from an anonymous namespace when it is defined in an
  # included file, as it would be in a header; a batch includes each file once.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# jx_test_binary(name GLOBS <patterns> LIBS <libs> [OWN_MAIN] [ENV <k=v>...]
#                [HELPERS <MACRO=helper-target>...])
# One GoogleTest binary per library. Each helper program is built first and its path
# handed to the tests as the macro.
function(jx_test_binary name)
  cmake_parse_arguments(A "OWN_MAIN" "" "GLOBS;LIBS;ENV;HELPERS" ${ARGN})
  jx_glob(srcs ${A_GLOBS})
  if(NOT srcs)
    message(FATAL_ERROR "test binary ${name} has no sources in ${A_GLOBS}")
  endif()
  add_executable(${name} ${srcs})
  jx_unity_build(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${JX_TEST_CODE_FLAGS})
  jx_link_existing(${name} PRIVATE ${A_LIBS})
  target_link_libraries(${name} PRIVATE jx_testsupport GTest::gtest GTest::gmock Threads::Threads)
  foreach(helper ${A_HELPERS})
    string(REGEX MATCH "^([A-Z_]+)=(.+)$" _ "${helper}")
    add_dependencies(${name} ${CMAKE_MATCH_2})
    target_compile_definitions(${name} PRIVATE ${CMAKE_MATCH_1}="$<TARGET_FILE:${CMAKE_MATCH_2}>")
  endforeach()
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # One ctest test per suite, listed when ctest runs (cmake/JxTestSuites.cmake), so a
  # slow sanitizer binary cannot fail the build. Watchdogs inside the tests bound each
  # test; the time limit only catches a suite that hangs past them.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(JX_SUITES_BINARY [==[$<TARGET_FILE:${name}>]==])
set(JX_SUITES_TIMEOUT 900)
set(JX_SUITES_ENV [==[${A_ENV}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/JxTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# jx_test_helper(name GLOBS <patterns> LIBS <libs>): a program that tests start as a child.
function(jx_test_helper name)
  cmake_parse_arguments(A "" "" "GLOBS;LIBS" ${ARGN})
  jx_glob(srcs ${A_GLOBS})
  if(NOT srcs)
    message(FATAL_ERROR "helper ${name} has no sources in ${A_GLOBS}")
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${JX_TEST_CODE_FLAGS})
  jx_link_existing(${name} PRIVATE ${A_LIBS})
  target_link_libraries(${name} PRIVATE Threads::Threads)
endfunction()

# jx_bench_binary(name GLOBS <patterns> LIBS <libs>): one Google Benchmark binary per group.
function(jx_bench_binary name)
  cmake_parse_arguments(A "" "" "GLOBS;LIBS" ${ARGN})
  jx_glob(srcs ${A_GLOBS})
  if(NOT srcs)
    message(FATAL_ERROR "benchmark ${name} has no sources in ${A_GLOBS}")
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  jx_link_existing(${name} PRIVATE ${A_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY JX_BENCH_TARGETS ${name})
endfunction()
