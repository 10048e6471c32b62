# The main window and what it is made of; the command message and the
# hand-off state belong to the core, the widgets to the window layer.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/TCommandEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandOff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandOffTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserRules.cpp)
kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/TypeIcons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPieGauge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TListCountLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TOpenPictureDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCardEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFormKalvorBrowser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserSearchHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserViewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserPlayer.cpp)
# Deleting cards with their undo.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/CardDeletion.cpp)
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/ThumbnailUse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardMedia.cpp)
# The card list: its entries in the core, its view in the window layer.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/CardEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardEntryTexts.cpp)
kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/CardListView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardListInput.cpp)
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/CardListDeletion.cpp)
# A bulk collection into the open hive and its card list.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/HiveCollection.cpp)
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/StartupItem.cpp)
