# Steps of the install tests, run with cmake -P. STEP is one of:
#   install     cmake --install the build tree into WORK/prefix
#   pkg_config  build host.c through pkg-config, decode VECTOR, compare with the CLI
#   package     build host.c through find_package(VeDover), decode VECTOR, compare
# Other variables: BUILD_DIR, WORK, HOST_SOURCE, CONSUMER_DIR, C_COMPILER, GENERATOR,
# PKG_CONFIG, VECTOR, REFERENCE, SANITIZE_FLAGS.
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The host's PCM must equal the installed CLI's raw output and have the reference's size.
function(check_decode host name)
  run(${host} ${VECTOR} ${WORK}/${name}.raw)
  run(${prefix}/bin/vedover decode -q --format raw ${VECTOR} -o ${WORK}/${name}-cli.raw)
  file(SIZE ${WORK}/${name}.raw got)
  file(SIZE ${REFERENCE} want)
  if(NOT got EQUAL want)
    message(FATAL_ERROR "${name}: ${got} bytes of PCM, the reference has ${want}")
  endif()
  file(SHA256 ${WORK}/${name}.raw a)
  file(SHA256 ${WORK}/${name}-cli.raw b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${name}: the host's PCM differs from the CLI's")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  foreach(f include/vedover.h bin/vedover lib/pkgconfig/vedover.pc lib/cmake/VeDover/VeDoverConfig.cmake)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
elseif(STEP STREQUAL "pkg_config")
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs vedover)
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  run(${PKG_CONFIG} --variable=libdir vedover)
  string(STRIP "${run_output}" libdir)
  run(${C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror ${sanitize} ${HOST_SOURCE} ${flags} -Wl,-rpath,${libdir} -o ${WORK}/host_pc)
  check_decode(${WORK}/host_pc pkg_config)
elseif(STEP STREQUAL "package")
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK}/consumer -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${HOST_SOURCE} "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK}/consumer)
  check_decode(${WORK}/consumer/host package)
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
