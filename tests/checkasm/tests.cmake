# SPDX-License-Identifier: BSD-2-Clause
# Every vector kernel against the portable reference, on every path this machine runs.
add_executable(test_checkasm ${CMAKE_CURRENT_LIST_DIR}/test_filterbank_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_transform_kernels.cpp ${CMAKE_CURRENT_LIST_DIR}/test_spectral_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_sbr_kernels.cpp ${CMAKE_CURRENT_LIST_DIR}/test_sbr_adjust_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ps_kernels.cpp ${CMAKE_CURRENT_LIST_DIR}/test_stereo_kernels.cpp)
target_include_directories(test_checkasm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_checkasm PRIVATE vd_filterbank vd_spectral vd_stereo vd_sbr GTest::gtest_main)
gtest_discover_tests(test_checkasm DISCOVERY_TIMEOUT 60)
