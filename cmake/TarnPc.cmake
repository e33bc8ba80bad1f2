# The PC target (TARN_TARGET=pc): the native kernel, the programs linked with
# the native runtime, laid out in build/pc/root, and the boot image.
enable_language(ASM)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

# Freestanding code for an i686: no host headers or libraries. The
# compiler's own headers (stdint.h, stddef.h, stdarg.h, ...) stay in reach;
# the runtime brings the few C and C++ headers the system's code includes.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -m32 -print-file-name=include
  OUTPUT_VARIABLE TARN_PC_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
add_compile_options(
  -march=i686 -ffreestanding -fno-pic -fno-pie -fno-stack-protector
  -fno-asynchronous-unwind-tables -nostdinc -isystem ${TARN_PC_COMPILER_INCLUDE}
  $<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
  -Wall -Wextra -Werror)

# A program's libraries call into each other both ways (the runtime's
# start-up calls the platform's, whose strings call the runtime's memcpy):
# they are searched as one group.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")

include(${CMAKE_CURRENT_LIST_DIR}/TarnTargets.cmake)

set(TARN_ROOT_DIR ${CMAKE_BINARY_DIR}/root)
set(TARN_IMAGE_DIR ${CMAKE_BINARY_DIR}/image)
file(MAKE_DIRECTORY ${TARN_ROOT_DIR}/APPS ${TARN_ROOT_DIR}/SERVERS ${TARN_ROOT_DIR}/TESTS ${TARN_IMAGE_DIR})

add_subdirectory(platform)
target_include_directories(tarn_platform_headers SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/pc/runtime/include)
add_subdirectory(pc/runtime)

# The system's folders that build natively, then the native test programs
# and benchmark, then the kernel; the image comes last, once every program
# is known.
foreach(folder IN LISTS TARN_SYSTEM_FOLDERS)
  add_subdirectory(${folder})
endforeach()
add_subdirectory(tests/pc/programs)
add_subdirectory(bench/pc)
add_subdirectory(pc/kernel)

# The first-program guide's example for the PC test that runs it: built in a
# folder of its own and added to a copy of the root archive.
include(${CMAKE_CURRENT_LIST_DIR}/TarnGuideExample.cmake)
set(TARN_GUIDE_APPS_DIR ${CMAKE_BINARY_DIR}/guide_apps)
tarn_build_guide_example(${TARN_GUIDE_APPS_DIR})

add_subdirectory(pc/image)

add_custom_command(OUTPUT ${TARN_IMAGE_DIR}/root-guide.tar
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/root_with_apps.sh ${TARN_IMAGE_DIR}/root.tar ${TARN_GUIDE_APPS_DIR}
          ${TARN_IMAGE_DIR}/root-guide.tar
  DEPENDS tarn_pc_root_archive ${TARN_IMAGE_DIR}/root.tar guide_example_hello $<TARGET_FILE:guide_example_hello>
  COMMENT "Adding the guide's example to a copy of the root archive"
  VERBATIM)
add_custom_target(tarn_pc_guide_archive ALL DEPENDS ${TARN_IMAGE_DIR}/root-guide.tar)
