# SPDX-License-Identifier: BSD-2-Clause
# The man page and the bash completion against the CLI's own --help.
find_program(VEDOVER_BASH bash)
if(VEDOVER_BASH)
  add_test(NAME manual.options_of_help_in_man_page_and_completion
    COMMAND ${VEDOVER_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_options.sh $<TARGET_FILE:vedover_cli>
      ${PROJECT_SOURCE_DIR}/man/vedover.1 ${PROJECT_SOURCE_DIR}/completion/vedover.bash)
else()
  message(STATUS "bash not found: the man page and completion check is not registered")
endif()
