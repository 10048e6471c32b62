#!/usr/bin/env bash
# Installs, builds and runs every test: the unit, widget and tool tests, then a
# short run of every fuzz target in a clang build with the sanitizers.
source "$(dirname "$0")/common.sh"
install_packages
build
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@")

FUZZ_BUILD=${KALVOR_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVOR_BUILD_FUZZ=ON -DKALVOR_BUILD_TESTS=ON -DKALVOR_BUILD_BENCH=OFF
cmake --build "$FUZZ_BUILD" -j "$(nproc)" --target fuzz_all
(cd "$FUZZ_BUILD" && ctest --output-on-failure -j "$(nproc)" -R '^fuzz_' --timeout 300)
