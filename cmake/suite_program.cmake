# add_suite_program(NAME SOURCES files... EMBEDS files...):
# one of the suite's Windows programs, a GUI-subsystem executable whose
# resource script is rebuilt when the files it embeds change.
function(add_suite_program name)
  cmake_parse_arguments(PROGRAM "" "" "SOURCES;EMBEDS" ${ARGN})
  add_executable(${name} WIN32 ${PROGRAM_SOURCES})
  set(embedded)
  foreach(file ${PROGRAM_EMBEDS})
    list(APPEND embedded "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
  foreach(source ${PROGRAM_SOURCES})
    if(source MATCHES "\\.rc$")
      set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${embedded}")
    endif()
  endforeach()
endfunction()
