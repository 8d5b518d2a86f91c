# What the example checks share: the module installed to a fresh prefix and an
# example built against that package alone, no path into the source or build
# tree. Included by c_host_example.cmake and sdl_host_example.cmake, which
# are run with -DBUILD_DIR=… -DSOURCE_DIR=… -DWORK_DIR=… -DPORT=… [-DSANITIZE_FLAGS=…].
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR PORT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# Installs the module into WORK_DIR/prefix and builds examples/NAME into WORK_DIR/build.
function(build_installed_example name)
  file(REMOVE_RECURSE "${WORK_DIR}")
  run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
  run("configure the example" ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/${name}" -B "${WORK_DIR}/build"
      -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix"
      "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
  run("build the example" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
endfunction()
