# The C examples the README quotes: compiled as C99 against the public header and the
# shared library, run on a real stream; and the README's code blocks are the files.
add_executable(example_decode_adts ${PROJECT_SOURCE_DIR}/examples/decode_adts.c)
target_link_libraries(example_decode_adts PRIVATE vedover)
target_link_options(example_decode_adts PRIVATE ${VEDOVER_SANITIZER_FLAGS})
set_target_properties(example_decode_adts PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)

add_test(NAME examples.decode_like_the_cli
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_examples.sh ${CMAKE_CURRENT_BINARY_DIR}/examples_work
    $<TARGET_FILE:vedover_cli> ${PROJECT_SOURCE_DIR}/tests/vectors $<TARGET_FILE:example_decode_adts>)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME examples.readme_quotes_them_exactly
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_readme.py
      ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples)
else()
  message(STATUS "Python 3 not found: examples.readme_quotes_them_exactly is not registered")
endif()
