# The core and window layers are collected from several subsystem folders.
# A folder calls kalvor_core_sources(files... [LIBS libs...]) or
# kalvor_ui_sources(...); the targets are made once every folder has spoken.

function(_kalvor_collect layer)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  foreach(f ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY KALVOR_${layer}_SOURCES ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KALVOR_${layer}_LIBS ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY KALVOR_${layer}_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

function(kalvor_core_sources)
  _kalvor_collect(CORE ${ARGN})
endfunction()

function(kalvor_ui_sources)
  _kalvor_collect(UI ${ARGN})
endfunction()

function(_kalvor_make_layer layer target alias deps)
  get_property(srcs GLOBAL PROPERTY KALVOR_${layer}_SOURCES)
  get_property(libs GLOBAL PROPERTY KALVOR_${layer}_LIBS)
  get_property(incs GLOBAL PROPERTY KALVOR_${layer}_INCLUDES)
  if(NOT srcs)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${deps} ${libs})
    add_library(${alias} ALIAS ${target})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  list(REMOVE_DUPLICATES incs)
  target_include_directories(${target} PUBLIC ${incs})
  target_link_libraries(${target} PUBLIC ${deps} ${libs})
  add_library(${alias} ALIAS ${target})
endfunction()

function(kalvor_finish_layers)
  _kalvor_make_layer(CORE kalvor_core Kalvor::core "Kalvor::store;Kalvor::platform;Qt6::Core;Qt6::Gui")
  _kalvor_make_layer(UI kalvor_ui Kalvor::ui "Kalvor::core;Qt6::Widgets")
endfunction()

# A shared folder (extlib, tools, fuzz, a subsystem) is made of independent
# pieces: every "*.cmake" fragment in it is included and every subfolder with a
# CMakeLists.txt is added, in name order.
macro(kalvor_add_pieces)
  file(GLOB _pieces LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _pieces)
  foreach(_p ${_pieces})
    include(${_p})
  endforeach()
  file(GLOB _subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _subs)
  foreach(_s ${_subs})
    if(IS_DIRECTORY ${_s} AND EXISTS ${_s}/CMakeLists.txt)
      add_subdirectory(${_s})
    endif()
  endforeach()
endmacro()
