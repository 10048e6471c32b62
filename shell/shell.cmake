# The application shell: context, texts, settings, message box, placements,
# splash, decoder probe and the start-up sequence.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/AppContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguageTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserReason.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtTranslations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecoderProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuietLog.cpp
  LIBS ${CMAKE_DL_LIBS})
kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMsgDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CrispFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModalsAbove.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoxStoreDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFormSplash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CatalogueStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemoCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmptyListHint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompanionPlacements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserConventions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessibleNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationShell.cpp)

# Language files ship beside the program.
set(_kalvor_lang_out ${CMAKE_BINARY_DIR}/bin/Kalvor2_ENG.lng)
add_custom_command(OUTPUT ${_kalvor_lang_out}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/lang/Kalvor2_ENG.lng ${_kalvor_lang_out}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/lang/Kalvor2_ENG.lng
  COMMENT "Language files")
add_custom_target(kalvor_languages ALL DEPENDS ${_kalvor_lang_out})
