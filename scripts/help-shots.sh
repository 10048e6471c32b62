#!/usr/bin/env bash
# Redraws the screenshots of the help pages (help/pages/LANG/img/) from the
# real windows, on the offscreen platform, with the demo hive and both
# languages. Run it after a change to a window the help shows.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KALVOR_BUILD_DIR:-$ROOT/build}
cmake --build "$BUILD" -j2 --target kalvor-help-shots kalvor-hive kalvor_languages kalvor_help
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The copy dialog shows the folders around its caller's: keep them few.
export TMPDIR="$WORK"
export QT_QPA_PLATFORM=offscreen
"$BUILD/bin/kalvor-hive" demo "$WORK/demo" --root "$WORK/root" > /dev/null
# Every demo item in a saved list, so the window shows cards.
{ echo "$WORK/demo/Kalvor.kap"; "$BUILD/bin/kalvor-hive" list "$WORK/demo/Kalvor.kap" --index 2 --with-ids; } |
  iconv -f UTF-8 -t WINDOWS-1250 | sed 's/$/\r/' > "$WORK/demo/Demo.klg"
for lang in HUN ENG; do
  dir=hu; [ "$lang" = ENG ] && dir=en
  "$BUILD/bin/kalvor-help-shots" --lang "$lang" --root "$WORK/root" --list "$WORK/demo/Demo.klg" \
    --pages "$ROOT/help/pages" --out "$ROOT/help/pages/$dir/img"
done
