#!/usr/bin/env bash
# Makes the README's pictures: the real desktop program on a virtual X server with a small
# window manager (frames, title bars), each picture a grab of the whole screen once the
# start-up file has run, the bare screen in a desktop colour. Usage: screenshots.sh TESSALY OUT_DIR
set -euo pipefail
tessaly="$1"
out="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")/.." && pwd)"

# One session of the virtual screen: the desktop, the window manager, then the program.
session() {
    local shot="$1" file="$2"
    cat >"$work/session.sh" <<SESSION
openbox --config-file "$work/openbox.xml" >/dev/null 2>&1 &
sleep 1
cd "$here"
XDG_CONFIG_HOME="$work/config" TESSALY_SCREENSHOT="$shot" TESSALY_SCREENSHOT_SCREEN=1 \
    TESSALY_SCREENSHOT_DESKTOP='#5a7896' QT_QPA_PLATFORM=xcb "$tessaly" -w 884 -h 556 "$file"
SESSION
    rm -rf "$work/config"
    mkdir -p "$work/config/tessaly"
    # Where the windows stand, as a user would have left them.
    cp "$here/docs/images/LOGO.INI" "$work/config/tessaly/LOGO.INI"
    xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/session.sh"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Openbox's own defaults, with windows placed where they ask to be.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <desktops><number>1</number></desktops>
</openbox_config>
XML
session "$out/desktop.png" docs/images/demo.lg
session "$out/editor.png" docs/images/editor.lg
session "$out/help.png" docs/images/help.lg
