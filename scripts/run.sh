#!/usr/bin/env bash
# Installs, builds and runs the program on the demo hive.
source "$(dirname "$0")/common.sh"
install_packages
build -DKALVOR_BUILD_TESTS=OFF -DKALVOR_BUILD_BENCH=OFF
if [ -x "$BUILD/bin/kalvor" ]; then
  exec "$BUILD/bin/kalvor" "$@"
fi
# Until the main window exists the command-line tool shows the demo hive.
DEMO=${KALVOR_ROOT:-$HOME/.local/share/Kalvor}/demo
mkdir -p "$DEMO"
[ -f "$DEMO/demo.kap" ] || "$BUILD/bin/kalvor-hive" create "$DEMO/demo.kap"
"$BUILD/bin/kalvor-hive" info "$DEMO/demo.kap"
"$BUILD/bin/kalvor-hive" list "$DEMO/demo.kap"
