# kalvor_picwave_fuzzer(name SOURCES files... LIBS libs... SEEDS folder [LSAN_SUPPRESSIONS file])
# A libFuzzer target that compiles the parsers it exercises itself, so that
# they carry the fuzzer's coverage and the address and undefined-behaviour
# checks.  A ctest "fuzz_<name>" runs it for a short while on the seeds.
set(KALVOR_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs under ctest, in seconds")

function(kalvor_picwave_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS;LSAN_SUPPRESSIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(WARNING "fuzz target ${name} needs clang (configure with CC=clang CXX=clang++); skipped")
    return()
  endif()
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE ${flags})
  target_link_options(fuzz_${name} PRIVATE ${flags})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  file(MAKE_DIRECTORY ${work})
  # New inputs go into the work folder; the committed seeds stay as they are.
  add_test(NAME fuzz_${name}
    COMMAND fuzz_${name} -max_total_time=${KALVOR_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2560
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/crash-${name}- ${work} ${ARG_SEEDS})
  set(env "QT_QPA_PLATFORM=offscreen")
  if(ARG_LSAN_SUPPRESSIONS)
    list(APPEND env "LSAN_OPTIONS=suppressions=${ARG_LSAN_SUPPRESSIONS}")
  endif()
  set_tests_properties(fuzz_${name} PROPERTIES
    ENVIRONMENT "${env}"
    TIMEOUT 300
    LABELS fuzz)
endfunction()
