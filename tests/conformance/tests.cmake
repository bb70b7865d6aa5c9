# SPDX-License-Identifier: BSD-2-Clause
# Conformance over the real vectors: one CTest test per vector and check, and the table of
# output hashes that pins every output byte.
add_executable(test_conformance ${CMAKE_CURRENT_LIST_DIR}/test_vectors.cpp ${CMAKE_CURRENT_LIST_DIR}/test_ps_vectors.cpp ${CMAKE_CURRENT_LIST_DIR}/test_noise_vectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_vectors.cpp ${CMAKE_CURRENT_LIST_DIR}/test_output_hashes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_multichannel.cpp ${CMAKE_CURRENT_LIST_DIR}/test_he_vectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_he_accuracy.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/cpu_from_env.cpp)
target_include_directories(test_conformance PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_conformance PRIVATE VEDOVER_VECTOR_DIR="${CMAKE_CURRENT_SOURCE_DIR}/vectors"
  VEDOVER_HASH_TABLE="${CMAKE_CURRENT_LIST_DIR}/output_hashes.tsv")
target_link_libraries(test_conformance PRIVATE vd_api vedover_host GTest::gtest_main)
gtest_discover_tests(test_conformance DISCOVERY_TIMEOUT 60)

# The hashes once more on each kernel path, the path held by VEDOVER_CPU.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(kernel_paths c neon)
else()
  set(kernel_paths c sse41 avx2 avx512)
endif()
foreach(path IN LISTS kernel_paths)
  add_test(NAME OutputHashes.on_${path}_kernels COMMAND test_conformance --gtest_filter=OutputHashes.*)
  set_tests_properties(OutputHashes.on_${path}_kernels PROPERTIES ENVIRONMENT VEDOVER_CPU=${path})
endforeach()
