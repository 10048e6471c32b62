# player_bench: the player window's costs against their references in one
# run: a large JPEG shown against a plain libjpeg decode, the sound picture of
# a long wave file against reading the file once, and the start of a MIDI
# file (first audio) after the synthesizer has its sound font.
pkg_check_modules(KALVOR_PLAYER_BENCH_MPG123 QUIET IMPORTED_TARGET libmpg123)
pkg_check_modules(KALVOR_PLAYER_BENCH_JPEG QUIET IMPORTED_TARGET libjpeg)
if(KALVOR_PLAYER_BENCH_MPG123_FOUND AND KALVOR_PLAYER_BENCH_JPEG_FOUND)
  add_executable(player_bench ${CMAKE_CURRENT_LIST_DIR}/player_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/mpeg/MPEGTestSupport.cpp)
  target_include_directories(player_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/mpeg)
  target_compile_definitions(player_bench PRIVATE KALVOR_MPEG_BIN="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    KALVOR_MPEG_DATA="${PROJECT_SOURCE_DIR}/tests/mpeg/data")
  target_link_libraries(player_bench PRIVATE Kalvor::ui PkgConfig::KALVOR_PLAYER_BENCH_MPG123
    PkgConfig::KALVOR_PLAYER_BENCH_JPEG)
endif()
