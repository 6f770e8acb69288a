#!/bin/sh
# Renders docs/wireshark-nli.png: Wireshark (Debian's wireshark-qt, with Xvfb, xdotool and
# ImageMagick's import) opening a committed capture with the dissector, under a virtual display,
# inside a private network namespace. Wireshark only reads the file; it captures nothing.
set -e
cd "$(dirname "$0")/../.."
[ "${1:-}" = inside ] || exec scripts/isolated sh "$0" inside
home=$(mktemp -d)
trap 'kill $wireshark $xvfb 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" DISPLAY=:77
# The window's size and panes, so that the details pane shows the module protocol in full.
mkdir -p "$home/.config/wireshark"
printf 'gui.geometry_main_width: 1400\ngui.geometry_main_height: 900\ngui.geometry_main_upper_pane: 300\ngui.geometry_main_lower_pane: 560\n' \
    >"$home/.config/wireshark/recent"
Xvfb $DISPLAY -screen 0 1400x900x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
wireshark -X lua_script:tools/wireshark/nli.lua -r tests/captures/setup.pcap -Y nli -g 12 \
    >/dev/null 2>&1 &
wireshark=$!
sleep 10
window=$(xdotool search --name "setup.pcap" | head -n 1)
xdotool windowsize "$window" 1400 900 windowmove "$window" 0 0
sleep 2
# The module protocol's line in the details pane, expanded with all its subtrees.
xdotool mousemove 300 532 click 1
sleep 1
xdotool key shift+Right
sleep 2
import -window root -strip docs/wireshark-nli.png
echo "wrote docs/wireshark-nli.png"
