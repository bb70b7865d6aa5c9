# SPDX-License-Identifier: BSD-2-Clause
# The shared library's only export, and the public header compiled as C.
add_test(NAME library.single_export
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh $<TARGET_FILE:vedover>)
add_executable(test_c_header ${CMAKE_CURRENT_LIST_DIR}/c_header.c)
target_link_libraries(test_c_header PRIVATE vedover)
target_link_options(test_c_header PRIVATE ${VEDOVER_SANITIZER_FLAGS})
add_test(NAME library.c_host_open_close COMMAND test_c_header)
# No mutable data in the library but the pool of contexts (in the plain build: the sanitizers
# add their own data, also when given in CMAKE_CXX_FLAGS, and the checking build its counters).
set(library_archives)
foreach(mod IN LISTS VEDOVER_MODULES)
  if(NOT mod STREQUAL "common")
    list(APPEND library_archives $<TARGET_FILE:vd_${mod}>)
  endif()
endforeach()
if(NOT VEDOVER_SANITIZER_FLAGS AND NOT VEDOVER_TSAN AND NOT VEDOVER_CHECKED_ARITH)
  add_test(NAME library.no_writable_data_but_the_pool
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_writable_data.sh ${library_archives})
endif()
add_test(NAME library.stages_include_only_earlier_stages
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_stage_includes.sh ${PROJECT_SOURCE_DIR}/src)
