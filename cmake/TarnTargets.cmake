# Helpers shared by every folder's CMakeLists.txt.

# The system's own code: no exceptions, no RTTI.
function(tarn_system_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${target} PUBLIC tarn_platform_headers)
endfunction()

# A static library of the system's code (linked into programs and tests).
function(tarn_system_library target)
  add_library(${target} STATIC ${ARGN})
  tarn_system_code(${target})
endfunction()

# A Tarn program, laid out in the machine's root folder as FOLDER/FILE:
# on the Tarn machine a host executable linked with the hosted System API,
# on the PC (TARN_TARGET=pc) a static ELF32 executable linked at the start of
# user space with the native runtime (both are the target tarnapi).
#   tarn_add_program(target [FOLDER APPS|SERVERS|TESTS] [FILE name] SOURCES ... [LIBS ...])
# FOLDER is APPS when not given. Two variables of the calling folder move a
# program out of the root (the guide's example, built by the tests):
# TARN_PROGRAM_OUTPUT_DIR, a folder to lay it out in instead, and
# TARN_PROGRAM_TARGET_PREFIX, put before the target's name (not the file's).
function(tarn_add_program name)
  cmake_parse_arguments(P "" "FOLDER;FILE" "SOURCES;LIBS" ${ARGN})
  if(NOT TARN_MACHINE AND NOT TARN_TARGET STREQUAL "pc")
    return()
  endif()
  if(NOT P_FILE)
    set(P_FILE ${name})
  endif()
  if(NOT P_FOLDER)
    set(P_FOLDER APPS)
  endif()
  set(output_dir ${TARN_ROOT_DIR}/${P_FOLDER})
  if(TARN_PROGRAM_OUTPUT_DIR)
    set(output_dir ${TARN_PROGRAM_OUTPUT_DIR})
  endif()
  set(target ${TARN_PROGRAM_TARGET_PREFIX}${name})
  add_executable(${target} ${P_SOURCES})
  tarn_system_code(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS} tarnapi)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${P_FILE}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  if(TARN_TARGET STREQUAL "pc")
    tarn_pc_link_program(${target})
  endif()
endfunction()

# How the PC links a program: no host start files or libraries, the
# runtime's entry, the program layout, and the compiler's own helper
# library for what i386 has no instruction for (64-bit division).
function(tarn_pc_link_program target)
  set(script ${PROJECT_SOURCE_DIR}/pc/runtime/program.ld)
  target_link_options(${target} PRIVATE -nostdlib -static -Wl,--undefined=_start -Wl,-T,${script}
    -Wl,--build-id=none -Wl,-z,noexecstack)
  target_link_libraries(${target} PRIVATE gcc)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
  set_property(GLOBAL APPEND PROPERTY TARN_PC_PROGRAMS ${target})
endfunction()

# A GoogleTest executable registered with CTest.
#   tarn_add_test(target SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
function(tarn_add_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main tarn_platform_headers)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    ENVIRONMENT "TARN_BUILD_DIR=${CMAKE_BINARY_DIR};TARN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# A Google Benchmark executable (not run by CTest; `make bench` runs them).
function(tarn_add_bench target)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARN_BENCH)
    return()
  endif()
  add_executable(${target} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark tarn_platform_headers)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# A fuzz target: int LLVMFuzzerTestOneInput(const uint8_t*, size_t).
# In the fuzz preset (clang, TARN_FUZZ) it is a libFuzzer binary; the
# preset's flags instrument all code (coverage, ASan, UBSan), so the library
# code it calls is explored and checked too. In other builds it links a small
# driver that feeds it a fixed number of pseudo-random inputs, and CTest runs
# it, so the target always builds and runs.
function(tarn_add_fuzz target)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS} tarn_platform_headers)
  if(TARN_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(tarn_fuzz_targets ${target})
  else()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/standalone_driver.cpp)
    add_test(NAME ${target} COMMAND ${target} 20000)
    set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
