# Saved lists, import and export, and the hive's protection: the rules as
# plain classes, the two password dialogs as windows.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/HiveTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiveRights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferTexts.cpp)
kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/TFormPassword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFormSetPassword.cpp)
