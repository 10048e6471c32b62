#!/usr/bin/env bash
# Installs, builds and runs the program on the demo hive.
source "$(dirname "$0")/common.sh"
install_packages
build kalvor_programs
# The data root holds the label catalogue and the default hive "Kalvor.kap";
# on the first run the demo hive with its sample sources is built there.
export KALVOR_ROOT=${KALVOR_ROOT:-$HOME/.local/share/Kalvor}
mkdir -p "$KALVOR_ROOT"
if [ ! -f "$KALVOR_ROOT/Kalvor.kap" ]; then
  "$BUILD/bin/kalvor-hive" demo "$KALVOR_ROOT"
fi
# A saved list of every demo item, so the window shows cards at once (the
# search window fills the list once it is part of the program).
LIST="$KALVOR_ROOT/Demo.klg"
if [ ! -f "$LIST" ] && [ -f "$KALVOR_ROOT/Kalvor.kap" ]; then
  { echo "Kalvor.kap"; "$BUILD/bin/kalvor-hive" list "$KALVOR_ROOT/Kalvor.kap" --index 2 --with-ids; } |
    iconv -f UTF-8 -t WINDOWS-1250 | sed 's/$/\r/' > "$LIST"
fi
if [ -x "$BUILD/bin/kalvor" ]; then
  exec "$BUILD/bin/kalvor" "$LIST" "$@"
fi
# Without the main window the command-line tool shows the demo hive.
"$BUILD/bin/kalvor-hive" info "$KALVOR_ROOT/Kalvor.kap"
"$BUILD/bin/kalvor-hive" list "$KALVOR_ROOT/Kalvor.kap" --index 2 --with-ids
"$BUILD/bin/kalvor-hive" labels
