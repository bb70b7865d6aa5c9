# SPDX-License-Identifier: BSD-2-Clause
# Many streams at once, from C: in turn, on threads, and the pool's handle checks.
find_package(Threads REQUIRED)
add_executable(test_many_streams ${CMAKE_CURRENT_LIST_DIR}/many_streams.c)
target_link_libraries(test_many_streams PRIVATE vedover Threads::Threads)
target_link_options(test_many_streams PRIVATE ${VEDOVER_SANITIZER_FLAGS})
target_compile_definitions(test_many_streams PRIVATE VEDOVER_POOL_SIZE=${VEDOVER_POOL_SIZE})
foreach(mode interleaved threads handles)
  add_test(NAME streams.${mode}
    COMMAND test_many_streams ${CMAKE_CURRENT_LIST_DIR}/../vectors ${mode})
endforeach()
# The stack of one call stays under 32 KiB (the sanitizers' own frames would count too).
if(NOT VEDOVER_SANITIZE AND NOT VEDOVER_TSAN)
  add_test(NAME streams.stack COMMAND test_many_streams ${CMAKE_CURRENT_LIST_DIR}/../vectors stack)
endif()
# One context re-used 2^16 times and more: handles are never issued twice (the i686 check runs it too).
add_executable(test_handle_reuse ${CMAKE_CURRENT_LIST_DIR}/handle_reuse.c)
target_link_libraries(test_handle_reuse PRIVATE vedover)
target_link_options(test_handle_reuse PRIVATE ${VEDOVER_SANITIZER_FLAGS})
add_test(NAME library.handle_reuse COMMAND test_handle_reuse)
# What hosts have, from C: a bare AudioSpecificConfig, ID3v2 in front of ADTS, a 5.1 ADTS stream
# with its program in the frames, a damaged ADTS stream walked by consumed_bytes, reason codes.
add_executable(test_host_paths ${CMAKE_CURRENT_LIST_DIR}/host_paths.c)
target_link_libraries(test_host_paths PRIVATE vedover)
target_link_options(test_host_paths PRIVATE ${VEDOVER_SANITIZER_FLAGS})
add_test(NAME library.host_paths COMMAND test_host_paths ${CMAKE_CURRENT_LIST_DIR}/../vectors)
