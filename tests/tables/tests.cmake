# SPDX-License-Identifier: BSD-2-Clause
# The committed tables in src/tables must be what the generators in src/tables/gen write.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME tables.generated_match
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_generated.py
            ${PROJECT_SOURCE_DIR}/src/tables)
else()
  message(STATUS "Python 3 not found: tables.generated_match is not registered")
endif()
