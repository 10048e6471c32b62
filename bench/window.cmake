# window_bench: the main window's card list at a million entries driven by
# keys (open, select all, invert, remove, delete from the hive); prints times,
# the ratio against the store's own deletions and the list's memory.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
target_link_libraries(window_bench PRIVATE Kalvor::ui Qt6::Test)
