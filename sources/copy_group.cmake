# The copy of a source into the caller's folder and the group label change:
# the rules as plain classes, the two dialogs as windows.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/SourceCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GroupLabel.cpp)
kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/TFormUseCard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFormGroup.cpp)
