# SPDX-License-Identifier: BSD-2-Clause
# vedover.pc, relocatable: the prefix is found from the .pc file's own directory, so the
# tree works wherever `cmake --install --prefix` puts it.
function(vedover_pc_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

function(vedover_write_pc_file path)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(VEDOVER_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    # from <prefix>/<libdir>/pkgconfig back up to <prefix>
    file(RELATIVE_PATH up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(VEDOVER_PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  vedover_pc_dir(VEDOVER_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  vedover_pc_dir(VEDOVER_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vedover.pc.in ${path} @ONLY)
endfunction()
