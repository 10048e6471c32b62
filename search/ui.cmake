kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/TFormSearch.cpp
)
