# Proves the kit from outside: installs the module to a fresh prefix, builds
# examples/c_host against the installed package alone and runs it.
#   cmake -DBUILD_DIR=… -DSOURCE_DIR=… -DWORK_DIR=… -DPORT=… [-DSANITIZE_FLAGS=…] -P c_host_example.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_example.cmake)
build_installed_example(c_host)

# The same host built with pkg-config alone, as a build without CMake would.
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC NAMES cc gcc REQUIRED)
set(ENV{PKG_CONFIG_PATH} "")
file(GLOB_RECURSE pc_files "${WORK_DIR}/prefix/*/kelmoro.pc")
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "the package holds ${pc_count} kelmoro.pc files")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kelmoro
  RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know the package: ${err}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
run("build the example with pkg-config" ${CC} -std=c99 -o "${WORK_DIR}/c_host_pc"
    "${SOURCE_DIR}/examples/c_host/main.c" ${pc_flags} ${sanitize})

execute_process(COMMAND "${WORK_DIR}/build/c_host" ${PORT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 180)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "c_host exited with ${rc}:\n${err}")
endif()
foreach(expected
    "served GET /api/v1/survey_question/report 200"
    "call flutter_bury_channel PAGE_START"
    "call flutter_bury_channel CLICK_EVENT"
    "call flutter_bury_channel PAGE_END"
    "close request activity_report"
    "typed 希望有深色模式"
    "suggestion body"
    "close request comment_suggest"
    "system back taken 0"
    "done")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "c_host did not print \"${expected}\"")
  endif()
endforeach()
# The cookie went to the API only, never to the console.
string(FIND "${out}${err}" "c-host-cookie" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the cookie appeared in the output")
endif()
