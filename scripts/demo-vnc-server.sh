#!/usr/bin/env bash
# A VNC server to try the program against: a private Xtigervnc desktop of 1024 x 768 on 127.0.0.1
# (the first free port from 5901 on), without a password, showing a plain blue background, a clock
# that ticks every second and a pair of eyes that follow the remote pointer. It listens on the
# loopback address only and its desktop holds nothing of the user's (no terminal, no shell).
#
#   scripts/demo-vnc-server.sh start FOLDER   starts it and prints its link; FOLDER (made when missing)
#                                             keeps its process ids, its log and the link ("link")
#   scripts/demo-vnc-server.sh stop FOLDER    stops what "start" started there
#
# scripts/run.sh --demo starts one, opens it and stops it when the program ends.
set -euo pipefail

usage() {
    echo "usage: demo-vnc-server.sh start|stop FOLDER" >&2
    exit 2
}
[ $# -eq 2 ] || usage
command=$1
folder=$2

stop_server() {
    local name pid
    for name in clock eyes server; do
        [ -s "$folder/$name.pid" ] || continue
        pid=$(cat "$folder/$name.pid")
        kill "$pid" 2>/dev/null || true
        rm -f "$folder/$name.pid"
    done
}

case "$command" in
    stop)
        stop_server
        exit 0
        ;;
    start) ;;
    *) usage ;;
esac

for tool in Xtigervnc xsetroot xclock xeyes; do
    if ! command -v "$tool" >/dev/null; then
        echo "demo-vnc-server: $tool is missing (scripts/install-deps.sh installs the packages of scripts/packages.txt)" >&2
        exit 1
    fi
done
mkdir -p "$folder"
trap 'stop_server' ERR

# A port another program holds makes the server end at once ("failed to bind socket"): the next one
# is tried. -displayfd picks a free display number and writes it once the server accepts clients.
port=""
for candidate in $(seq 5901 5999); do
    rm -f "$folder/display"
    Xtigervnc -displayfd 3 -geometry 1024x768 -depth 24 -nolisten tcp -noreset -localhost \
        -interface 127.0.0.1 -rfbport "$candidate" -SecurityTypes None -desktop "Quendal demo" \
        3>"$folder/display" >"$folder/server.log" 2>&1 &
    echo $! >"$folder/server.pid"
    deadline=$((SECONDS + 30))
    while [ ! -s "$folder/display" ] && kill -0 "$(cat "$folder/server.pid")" 2>/dev/null &&
        [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.05
    done
    if [ -s "$folder/display" ]; then
        port=$candidate
        break
    fi
    stop_server
done
if [ -z "$port" ]; then
    echo "demo-vnc-server: Xtigervnc did not start on any port from 5901 to 5999; its last log:" >&2
    cat "$folder/server.log" >&2
    exit 1
fi

display=":$(cat "$folder/display")"
DISPLAY=$display xsetroot -solid '#3a6ea5'
DISPLAY=$display xclock -digital -strftime '%H:%M:%S' -update 1 -geometry +40+40 >/dev/null 2>&1 &
echo $! >"$folder/clock.pid"
DISPLAY=$display xeyes -geometry 200x150+40+120 >/dev/null 2>&1 &
echo $! >"$folder/eyes.pid"
echo "vnc://127.0.0.1:$port" >"$folder/link"
echo "demo VNC server: vnc://127.0.0.1:$port (display $display, no password, this machine only)"
