kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/CardList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanBound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TermFinder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SubStr.cpp
)
