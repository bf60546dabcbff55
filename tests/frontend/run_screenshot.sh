#!/bin/sh
# Runs the screenshot test under a virtual X server; skipped (77) without xvfb-run.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$1" "$2"
