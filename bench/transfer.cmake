# transfer_bench: export and import of many items against SQLite copying the
# same rows into an attached database, and saving and reopening a long card
# list in the main window; prints times and ratios measured in one run.
find_package(SQLite3 REQUIRED)
add_executable(transfer_bench ${CMAKE_CURRENT_LIST_DIR}/transfer_bench.cpp)
target_link_libraries(transfer_bench PRIVATE Kalvor::ui SQLite::SQLite3)
