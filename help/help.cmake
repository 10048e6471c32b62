# The help: the map and search of the pages, the viewer and the F1 service.
kalvor_core_sources(${CMAKE_CURRENT_LIST_DIR}/HelpCatalogue.cpp)
kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/TFormHelp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/THelpBrowser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpService.cpp)

# The pages ship beside the program as "help/", as in an installation's share folder.
file(GLOB_RECURSE _kalvor_help_files CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/pages/*.html ${CMAKE_CURRENT_LIST_DIR}/pages/*.css
  ${CMAKE_CURRENT_LIST_DIR}/pages/*.png ${CMAKE_CURRENT_LIST_DIR}/pages/*.txt)
set(_kalvor_help_stamp ${CMAKE_BINARY_DIR}/help.stamp)
add_custom_command(OUTPUT ${_kalvor_help_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/bin/help
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_LIST_DIR}/pages ${CMAKE_BINARY_DIR}/bin/help
  COMMAND ${CMAKE_COMMAND} -E touch ${_kalvor_help_stamp}
  DEPENDS ${_kalvor_help_files}
  COMMENT "Help pages")
add_custom_target(kalvor_help ALL DEPENDS ${_kalvor_help_stamp})
