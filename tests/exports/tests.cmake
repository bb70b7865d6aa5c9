# The shared library's only export, and the public header compiled as C.
add_test(NAME library.single_export
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh $<TARGET_FILE:vedover>)
add_executable(test_c_header ${CMAKE_CURRENT_LIST_DIR}/c_header.c)
target_link_libraries(test_c_header PRIVATE vedover)
target_link_options(test_c_header PRIVATE ${VEDOVER_SANITIZER_FLAGS})
add_test(NAME library.c_host_open_close COMMAND test_c_header)
