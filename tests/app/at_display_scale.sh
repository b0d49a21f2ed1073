#!/usr/bin/env bash
# Runs a Windows test program on a display of another scale: Wine takes the DPI from the prefix's LogPixels when a
# program starts, so it is set for this run and taken away after it, whatever the run's end.
#   at_display_scale.sh <dpi> <program.exe> [arguments...]
set -euo pipefail
dpi=$1
shift
key='HKCU\Control Panel\Desktop'
trap 'wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true' EXIT
wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
RUVELTA_TEST_DPI=$dpi wine "$@"
