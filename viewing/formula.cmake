# Formula sheets and library symbols.
set(_kalvor_formula_sources
  ${CMAKE_CURRENT_LIST_DIR}/TpLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLibRegion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLibItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TmFormula.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SymbolFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormulaMedia.cpp)
kalvor_core_sources(${_kalvor_formula_sources})
# The fuzz targets build these files with their own instrumentation.
set_property(GLOBAL PROPERTY KALVOR_FORMULA_SOURCES ${_kalvor_formula_sources})
set_property(GLOBAL PROPERTY KALVOR_FORMULA_INCLUDE ${CMAKE_CURRENT_LIST_DIR})
