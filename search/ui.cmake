kalvor_ui_sources(
  ${CMAKE_CURRENT_LIST_DIR}/PieGauge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFormSearch.cpp
)
