# collect_bench: bulk collection of generated folder trees into a hive, with
# thumbnails against vipsthumbnail and without against SQLite inserting the
# same rows; prints times, items per second, ratios and peak memory.
find_package(SQLite3 REQUIRED)
add_executable(collect_bench ${CMAKE_CURRENT_LIST_DIR}/collect_bench.cpp)
target_link_libraries(collect_bench PRIVATE Kalvor::core SQLite::SQLite3)
