# SPDX-License-Identifier: BSD-2-Clause
add_executable(test_robustness ${CMAKE_CURRENT_LIST_DIR}/test_mutations.cpp)
target_include_directories(test_robustness PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_robustness PRIVATE VEDOVER_VECTOR_DIR="${CMAKE_CURRENT_SOURCE_DIR}/vectors")
target_link_libraries(test_robustness PRIVATE vd_fuzz_target GTest::gtest_main)
gtest_discover_tests(test_robustness DISCOVERY_TIMEOUT 60)
