# search_bench: the search window's scans against SQLite queries of the same
# meaning on one generated hive; prints times and ratios.
pkg_check_modules(KALVOR_SEARCH_SQLITE QUIET IMPORTED_TARGET sqlite3)
if(KALVOR_SEARCH_SQLITE_FOUND)
  add_executable(search_bench ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp)
  target_link_libraries(search_bench PRIVATE Kalvor::core PkgConfig::KALVOR_SEARCH_SQLITE)
endif()
