# Conformance over the real vectors: one CTest test per vector and check, and the table of
# output hashes that pins every output byte.
add_executable(test_conformance ${CMAKE_CURRENT_LIST_DIR}/test_vectors.cpp ${CMAKE_CURRENT_LIST_DIR}/host_vectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_output_hashes.cpp)
target_include_directories(test_conformance PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_conformance PRIVATE VEDOVER_VECTOR_DIR="${CMAKE_CURRENT_SOURCE_DIR}/vectors"
  VEDOVER_HASH_TABLE="${CMAKE_CURRENT_LIST_DIR}/output_hashes.tsv")
target_link_libraries(test_conformance PRIVATE vd_api vedover_host GTest::gtest_main)
gtest_discover_tests(test_conformance DISCOVERY_TIMEOUT 60)
