# Small helpers shared by every folder's CMakeLists.

# Adds a folder when it has a CMakeLists.txt (folders appear as the work lands).
function(plx_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt.
function(plx_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# plx_add_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s])
# One GoogleTest executable registered with CTest as one test per TEST() case.
function(plx_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Helpers that several suites share (test-only: small file writers and the like).
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  include(GoogleTest)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# plx_add_bench(NAME name SOURCES ... LIBS ...): a benchmark program built into
# <build>/bench/, which bench/run finds by its name.
function(plx_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} Threads::Threads)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# plx_loaded_module(MODULE target LOADER target DEFINE PREFIX): a shared module that a program
# loads on first use, and the static library that finds it. The module exports only what
# exports.map beside it says (not the standard library's templates either, and its own
# functions never give way to a loader's of the same names) and is installed
# to <libdir>/plexidoscope; the loader gets PREFIX_FROM_BINDIR (the module's path from the
# installed program's folder) and PREFIX_BUILT (where the build leaves it), and whatever
# links the loader builds the module.
function(plx_loaded_module)
  cmake_parse_arguments(M "" "MODULE;LOADER;DEFINE" "" ${ARGN})
  set(dir ${CMAKE_INSTALL_LIBDIR}/plexidoscope)
  set_target_properties(${M_MODULE} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${M_MODULE} PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  set_property(TARGET ${M_MODULE} APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  install(TARGETS ${M_MODULE} LIBRARY DESTINATION ${dir})
  file(RELATIVE_PATH from_bindir ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${dir}/${M_MODULE}.so)
  target_compile_definitions(${M_LOADER} PRIVATE
    ${M_DEFINE}_FROM_BINDIR="${from_bindir}"
    ${M_DEFINE}_BUILT="$<TARGET_FILE:${M_MODULE}>")
  target_link_libraries(${M_LOADER} PUBLIC plx_system)
  add_dependencies(${M_LOADER} ${M_MODULE})
endfunction()
