include(GNUInstallDirs)
add_executable(kalvor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(kalvor PRIVATE Kalvor::ui)
# The installation's library folder, the second place the decoder library is looked for.
target_compile_definitions(kalvor PRIVATE KALVOR_INSTALL_LIBDIR="${CMAKE_INSTALL_FULL_LIBDIR}/kalvor")
add_dependencies(kalvor kalvor_languages)
