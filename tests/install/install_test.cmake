# SPDX-License-Identifier: BSD-2-Clause
# Steps of the install tests, run with cmake -P. STEP is one of:
#   install     cmake --install the build tree into WORK/prefix; the licence is installed as
#               it is in the source tree, and the pkg-config file names it; the man page
#               and bash completion come with the CLI
#   pkg_config  build host.c through pkg-config, decode VECTOR, compare with the CLI; build
#               the README's examples (EXAMPLES_DIR/*.c) as their comments say, with warnings as errors
#   package     build host.c through find_package(VeDover), decode VECTOR, compare
#   make_install  `make install PREFIX=...` in a fresh clone of SOURCE_DIR (built there
#               from nothing) installs the same files as the install step
# Other variables: BUILD_DIR, WORK, HOST_SOURCE, CONSUMER_DIR, C_COMPILER, GENERATOR,
# PKG_CONFIG, VECTOR, REFERENCE, SANITIZE_FLAGS, SOURCE_DIR, MAKE_WORK, LICENSE_FILE, EXAMPLES_DIR.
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
  set(doc share/doc/VeDoverIdizozov)
  foreach(f include/vedover.h bin/vedover lib/pkgconfig/vedover.pc lib/cmake/VeDover/VeDoverConfig.cmake
      ${doc}/LICENSE ${doc}/README.md ${doc}/CHANGELOG.md
      share/man/man1/vedover.1 share/bash-completion/completions/vedover)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  file(SHA256 ${prefix}/${doc}/LICENSE installed_licence)
  file(SHA256 ${LICENSE_FILE} source_licence)
  if(NOT installed_licence STREQUAL source_licence)
    message(FATAL_ERROR "the installed LICENSE differs from ${LICENSE_FILE}")
  endif()
  file(STRINGS ${prefix}/lib/pkgconfig/vedover.pc pc_licence REGEX "^License: ")
  if(NOT pc_licence STREQUAL "License: BSD-2-Clause")
    message(FATAL_ERROR "vedover.pc names the licence as '${pc_licence}', not 'License: BSD-2-Clause'")
  endif()
elseif(STEP STREQUAL "pkg_config")
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs vedover)
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  run(${PKG_CONFIG} --variable=libdir vedover)
  string(STRIP "${run_output}" libdir)
  run(${C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror ${sanitize} ${HOST_SOURCE} ${flags} -Wl,-rpath,${libdir} -o ${WORK}/host_pc)
  check_decode(${WORK}/host_pc pkg_config)
  file(GLOB examples ${EXAMPLES_DIR}/*.c)
  if(NOT examples)
    message(FATAL_ERROR "no example in ${EXAMPLES_DIR}")
  endif()
  foreach(example IN LISTS examples)
    get_filename_component(name ${example} NAME_WE)
    run(${C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror ${sanitize} ${example} ${flags}
        -Wl,-rpath,${libdir} -o ${WORK}/${name})
    # without arguments it says how to use it: it links and loads against the installed library
    execute_process(COMMAND ${WORK}/${name} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE usage)
    if(NOT rc EQUAL 2 OR NOT usage MATCHES "^usage: ")
      message(FATAL_ERROR "${name} built against the installed library: exit ${rc}, ${usage}")
    endif()
  endforeach()
elseif(STEP STREQUAL "package")
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK}/consumer -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${HOST_SOURCE} "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK}/consumer)
  check_decode(${WORK}/consumer/host package)
elseif(STEP STREQUAL "make_install")
  file(REMOVE_RECURSE ${MAKE_WORK})
  run(git clone --quiet ${SOURCE_DIR} ${MAKE_WORK}/clone)
  run(make -C ${MAKE_WORK}/clone install PREFIX=${MAKE_WORK}/prefix JOBS=4)
  file(GLOB_RECURSE want LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
  file(GLOB_RECURSE got LIST_DIRECTORIES false RELATIVE ${MAKE_WORK}/prefix ${MAKE_WORK}/prefix/*)
  list(SORT want)
  list(SORT got)
  if(NOT want STREQUAL got)
    message(FATAL_ERROR "make install installed\n  ${got}\ncmake --install installed\n  ${want}")
  endif()
  run(${MAKE_WORK}/prefix/bin/vedover --version)
  file(REMOVE_RECURSE ${MAKE_WORK}/clone)
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
