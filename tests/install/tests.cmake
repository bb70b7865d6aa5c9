# SPDX-License-Identifier: BSD-2-Clause
# Installing the build tree and building a C host against the installed library, once
# through pkg-config and once through find_package(VeDover).
find_program(VEDOVER_PKG_CONFIG NAMES pkg-config pkgconf)
set(install_test_dir ${CMAKE_CURRENT_LIST_DIR})
set(install_work ${CMAKE_CURRENT_BINARY_DIR}/install_tree)
list(JOIN VEDOVER_SANITIZER_FLAGS " " install_sanitize_flags)
set(install_args
  -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK=${install_work} -DHOST_SOURCE=${install_test_dir}/host.c
  -DCONSUMER_DIR=${install_test_dir}/consumer -DC_COMPILER=${CMAKE_C_COMPILER} -DGENERATOR=${CMAKE_GENERATOR}
  -DPKG_CONFIG=${VEDOVER_PKG_CONFIG} -DVECTOR=${CMAKE_SOURCE_DIR}/tests/vectors/music_stereo_44k.adif
  -DREFERENCE=${CMAKE_SOURCE_DIR}/tests/vectors/music_stereo_44k.s16 -DSANITIZE_FLAGS=${install_sanitize_flags}
  -DLICENSE_FILE=${CMAKE_SOURCE_DIR}/LICENSE
  -DEXAMPLES_DIR=${CMAKE_SOURCE_DIR}/examples)

add_test(NAME install.tree COMMAND ${CMAKE_COMMAND} ${install_args} -DSTEP=install -P ${install_test_dir}/install_test.cmake)
add_test(NAME install.cmake_package_host
  COMMAND ${CMAKE_COMMAND} ${install_args} -DSTEP=package -P ${install_test_dir}/install_test.cmake)
set_tests_properties(install.tree PROPERTIES FIXTURES_SETUP vedover_installed)
set_tests_properties(install.cmake_package_host PROPERTIES FIXTURES_REQUIRED vedover_installed)
if(VEDOVER_PKG_CONFIG)
  add_test(NAME install.pkg_config_host
    COMMAND ${CMAKE_COMMAND} ${install_args} -DSTEP=pkg_config -P ${install_test_dir}/install_test.cmake)
  set_tests_properties(install.pkg_config_host PROPERTIES FIXTURES_REQUIRED vedover_installed)
else()
  message(STATUS "pkg-config not found: the pkg-config install test is left out")
endif()

# `make install` from a fresh clone (a build of its own: left out of the sanitizer build,
# and of builds outside a git checkout or without make).
find_program(VEDOVER_GIT git)
find_program(VEDOVER_MAKE make)
if(NOT VEDOVER_SANITIZE AND VEDOVER_GIT AND VEDOVER_MAKE AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  add_test(NAME install.make_install_from_a_fresh_clone
    COMMAND ${CMAKE_COMMAND} ${install_args} -DSTEP=make_install -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DMAKE_WORK=${CMAKE_CURRENT_BINARY_DIR}/make_install -P ${install_test_dir}/install_test.cmake)
  set_tests_properties(install.make_install_from_a_fresh_clone PROPERTIES FIXTURES_REQUIRED vedover_installed)
endif()
