# add_linux_program(NAME SOURCES files... LIBRARIES libs...): one Linux
# program, twice: NAME in build/<tree>/linux/ on the product ports (hidraw,
# sysfs, udev), and, where tests are built, the same sources as
# NAME-loopback (file name NAME) in build/<tree>/linux-loopback/ on the
# loopback wire's hardware, for the end-to-end tests only. Both folders hold
# a whole suite: the supervisor starts the drivers beside itself.
set(WB_LINUX_PROGRAM_DIR ${CMAKE_BINARY_DIR}/linux)
set(WB_LINUX_LOOPBACK_DIR ${CMAKE_BINARY_DIR}/linux-loopback)

function(add_linux_program name)
  cmake_parse_arguments(PROGRAM "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${PROGRAM_SOURCES})
  target_link_libraries(${name} PRIVATE ${PROGRAM_LIBRARIES} wb_platform_linux)
  target_compile_definitions(${name} PRIVATE WB_VERSION_TEXT="${PROJECT_VERSION}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WB_LINUX_PROGRAM_DIR})
  if(SUITE_BUILD_TESTS)
    add_executable(${name}-loopback ${PROGRAM_SOURCES})
    target_link_libraries(${name}-loopback PRIVATE ${PROGRAM_LIBRARIES} wb_platform_linux_loopback)
    target_compile_definitions(${name}-loopback PRIVATE WB_VERSION_TEXT="${PROJECT_VERSION}")
    set_target_properties(${name}-loopback PROPERTIES OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY ${WB_LINUX_LOOPBACK_DIR})
  endif()
endfunction()
