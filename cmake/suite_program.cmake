# The version defines every resource script gets: windres builds the
# VERSIONINFO numbers and texts from them (see platform/win32/suite_version.h).
set(SUITE_VERSION_DEFINITIONS
  WB_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} WB_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  WB_VERSION_PATCH=${PROJECT_VERSION_PATCH})
# uiAccess="true" lets the programs inject pointer input over elevated
# windows, but Windows starts such a program only when it is signed by a
# trusted certificate and installed in a secure folder such as Program Files.
if(WB_PORTABLE)
  set(SUITE_UI_ACCESS false)
else()
  set(SUITE_UI_ACCESS true)
endif()

# suite_resource_script(SCRIPT EMBEDS files...): SCRIPT gets the version
# defines and is rebuilt when one of the files it embeds changes.
function(suite_resource_script script)
  cmake_parse_arguments(RESOURCE "" "" "EMBEDS" ${ARGN})
  set_source_files_properties(${script} PROPERTIES
    COMPILE_DEFINITIONS "${SUITE_VERSION_DEFINITIONS}" OBJECT_DEPENDS "${RESOURCE_EMBEDS}")
endfunction()

# suite_manifest(TARGET TEMPLATE OUTPUT_VARIABLE): the program's manifest,
# made from TEMPLATE with the suite's version and uiAccess, in a folder of
# the build tree that windres searches; its path goes into OUTPUT_VARIABLE.
function(suite_manifest target template output_variable)
  set(SUITE_MANIFEST_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/manifest/${target}.manifest)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${template} ${manifest} @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/manifest)
  set(${output_variable} ${manifest} PARENT_SCOPE)
endfunction()

# add_suite_program(NAME SOURCES files... EMBEDS files... MANIFEST template):
# one of the suite's Windows programs, a GUI-subsystem executable whose
# resource script carries the version and the manifest made from template,
# and is rebuilt when the files it embeds change.
function(add_suite_program name)
  cmake_parse_arguments(PROGRAM "" "MANIFEST" "SOURCES;EMBEDS" ${ARGN})
  add_executable(${name} WIN32 ${PROGRAM_SOURCES})
  # The sources see the version too (the About texts).
  target_compile_definitions(${name} PRIVATE ${SUITE_VERSION_DEFINITIONS})
  set(embedded)
  foreach(file ${PROGRAM_EMBEDS})
    # Relative to the program's folder, or absolute (pictures drawn into the build tree).
    if(IS_ABSOLUTE "${file}")
      list(APPEND embedded "${file}")
    else()
      list(APPEND embedded "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endif()
  endforeach()
  if(PROGRAM_MANIFEST)
    suite_manifest(${name} ${PROGRAM_MANIFEST} manifest)
    list(APPEND embedded ${manifest})
  endif()
  foreach(source ${PROGRAM_SOURCES})
    if(source MATCHES "\\.rc$")
      suite_resource_script(${source} EMBEDS ${embedded})
    endif()
  endforeach()
endfunction()
