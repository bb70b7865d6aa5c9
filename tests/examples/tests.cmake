# SPDX-License-Identifier: BSD-2-Clause
# The C examples the README quotes: compiled as C99 against the public header and the
# shared library, run on a real stream; and the README's code blocks are the files.
foreach(example decode_adts decode_access_units)
  add_executable(example_${example} ${PROJECT_SOURCE_DIR}/examples/${example}.c)
  target_link_libraries(example_${example} PRIVATE vedover)
  target_link_options(example_${example} PRIVATE ${VEDOVER_SANITIZER_FLAGS})
  set_target_properties(example_${example} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
endforeach()

add_test(NAME examples.decode_like_the_cli
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_examples.sh ${CMAKE_CURRENT_BINARY_DIR}/examples_work
    $<TARGET_FILE:vedover_cli> ${PROJECT_SOURCE_DIR}/tests/vectors ${VEDOVER_MAX_CHANNELS}
    $<TARGET_FILE:example_decode_adts>
    $<TARGET_FILE:example_decode_access_units>)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME examples.readme_quotes_them_exactly
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_readme.py
      ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples)
else()
  message(STATUS "Python 3 not found: examples.readme_quotes_them_exactly is not registered")
endif()
