add_executable(kalvor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
qt_add_resources(kalvor kalvor_icon PREFIX /icons BASE ${PROJECT_SOURCE_DIR}/desktop
  FILES ${PROJECT_SOURCE_DIR}/desktop/kalvor.svg)
target_link_libraries(kalvor PRIVATE Kalvor::ui)
# The installation's library folder (the second place the decoder library is
# looked for) and share folder (language files, help), relative to bin.
file(RELATIVE_PATH _kalvor_rel_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${KALVOR_PRIVATE_LIBDIR})
file(RELATIVE_PATH _kalvor_rel_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${KALVOR_DATADIR})
target_compile_definitions(kalvor PRIVATE
  KALVOR_REL_LIBDIR="${_kalvor_rel_lib}" KALVOR_REL_DATADIR="${_kalvor_rel_data}"
  KALVOR_VERSION="${PROJECT_VERSION}" KALVOR_APP_ID="${KALVOR_APP_ID}")
add_dependencies(kalvor kalvor_languages kalvor_help)
