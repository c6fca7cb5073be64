# Run at the end of `cmake --install` (and so of cpack): when the install
# strips, also drop the .comment section, the compiler's version notes, from
# every installed ELF file, as Debian's own packaging tools do.
if(NOT CMAKE_INSTALL_DO_STRIP)
  return()
endif()
find_program(OBJCOPY objcopy REQUIRED)
foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  set(file "$ENV{DESTDIR}${installed}")  # the manifest leaves DESTDIR out
  if(IS_SYMLINK "${file}" OR NOT EXISTS "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${OBJCOPY} --remove-section=.comment "${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy could not drop .comment from ${file}")
    endif()
  endif()
endforeach()
