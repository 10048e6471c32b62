# thumb_bench: thumbnail making against vipsthumbnail and djpeg at 1/8 scale
# on the same generated photographs, and album archive fetches against plain
# reads of the same bytes; prints times and ratios.
add_executable(thumb_bench ${CMAKE_CURRENT_LIST_DIR}/thumb_bench.cpp)
target_link_libraries(thumb_bench PRIVATE Kalvor::core)
