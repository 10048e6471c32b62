# The record store against SQLite, side by side in one run.
find_package(SQLite3 REQUIRED)
add_executable(store_bench ${CMAKE_CURRENT_SOURCE_DIR}/store_bench.cpp)
target_link_libraries(store_bench PRIVATE Kalvor::store SQLite::SQLite3)
set_target_properties(store_bench PROPERTIES AUTOMOC OFF)
