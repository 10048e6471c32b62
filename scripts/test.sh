#!/usr/bin/env bash
# Installs, builds and runs every test.
source "$(dirname "$0")/common.sh"
install_packages
build -DKALVOR_BUILD_TESTS=ON -DKALVOR_BUILD_BENCH=ON
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
