# SPDX-License-Identifier: BSD-2-Clause
# The command-line host: unit tests of the host library (against a stand-in decoder)
# and end-to-end tests of the vedover program (against the real library).
set(cli_test_dir ${CMAKE_CURRENT_LIST_DIR})
find_package(Threads REQUIRED)

add_library(cli_test_support STATIC
  ${cli_test_dir}/support/fake_decoder.cpp
  ${cli_test_dir}/support/mp4_edit.cpp
  ${cli_test_dir}/support/process.cpp
  ${cli_test_dir}/support/test_files.cpp)
target_include_directories(cli_test_support PUBLIC ${cli_test_dir} ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(cli_test_support PUBLIC Threads::Threads)
target_compile_definitions(cli_test_support PUBLIC VEDOVER_VECTOR_DIR="${CMAKE_SOURCE_DIR}/tests/vectors")

file(GLOB cli_unit_sources CONFIGURE_DEPENDS ${cli_test_dir}/unit/*.cpp)
add_executable(test_cli ${cli_unit_sources} ${CMAKE_SOURCE_DIR}/tools/cli/options.cpp)
target_link_libraries(test_cli PRIVATE vedover_host cli_test_support GTest::gtest_main Threads::Threads)
target_compile_definitions(test_cli PRIVATE VEDOVER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(test_cli DISCOVERY_TIMEOUT 60 TEST_PREFIX "host.")

file(GLOB cli_e2e_sources CONFIGURE_DEPENDS ${cli_test_dir}/e2e/*.cpp)
if(cli_e2e_sources)
  add_executable(test_cli_e2e ${cli_e2e_sources})
  target_link_libraries(test_cli_e2e PRIVATE cli_test_support GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_cli_e2e PRIVATE VEDOVER_CLI="$<TARGET_FILE:vedover_cli>"
    VEDOVER_VERSION_TEXT="${PROJECT_VERSION}")
  add_dependencies(test_cli_e2e vedover_cli)
  gtest_discover_tests(test_cli_e2e DISCOVERY_TIMEOUT 60 TEST_PREFIX "cli.")
endif()

add_test(NAME host.layers_include_only_lower_layers
  COMMAND sh ${cli_test_dir}/check_host_layers.sh ${CMAKE_SOURCE_DIR}/tools)
