# programs/CMakeLists.txt in a project of its own, around folders made here:
# a folder without a CMakeLists.txt (empty, or with sources only) must stop
# the configure step with its name; a folder with one is added.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P programs_folder_check.cmake
foreach(var SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "programs_folder_check: ${var} is not set")
  endif()
endforeach()

set(failures "")

# check(NAME EXPECT_OK EXPECTED_TEXT FILE...): a programs/ folder holding one
# folder NAME with the given files (a file named CMakeLists.txt says
# `message(STATUS "added NAME")`).
function(check name expect_ok expected)
  set(project ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${project})
  file(MAKE_DIRECTORY ${project}/programs/${name})
  file(WRITE ${project}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.16)\nproject(programs_folder_check NONE)\nadd_subdirectory(programs)\n")
  configure_file(${SOURCE_DIR}/programs/CMakeLists.txt ${project}/programs/CMakeLists.txt COPYONLY)
  foreach(file ${ARGN})
    if(file STREQUAL "CMakeLists.txt")
      file(WRITE ${project}/programs/${name}/${file} "message(STATUS \"added ${name}\")\n")
    else()
      file(WRITE ${project}/programs/${name}/${file} "int main() { return 0; }\n")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  set(ok FALSE)
  if(rc EQUAL 0)
    set(ok TRUE)
  endif()
  string(FIND "${text}" "${expected}" found)
  if(NOT ok STREQUAL expect_ok OR found EQUAL -1)
    set(failures "${failures}\n${name}: configure ${ok} (wanted ${expect_ok}), \"${expected}\" not in:\n${text}"
        PARENT_SCOPE)
  endif()
  file(REMOVE_RECURSE ${project})
endfunction()

check(empty FALSE "programs/empty has no CMakeLists.txt")
check(sources_only FALSE "programs/sources_only has no CMakeLists.txt" hello.cpp)
check(listed TRUE "added listed" CMakeLists.txt hello.cpp)

if(failures)
  message(FATAL_ERROR "programs/ folder check:${failures}")
endif()
