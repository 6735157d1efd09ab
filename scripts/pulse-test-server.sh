#!/usr/bin/env bash
# Starts or stops a private PulseAudio server for the sound tests.
#
#   scripts/pulse-test-server.sh start [DIR]   start a server whose runtime folder is DIR
#   scripts/pulse-test-server.sh stop  [DIR]   stop it and remove DIR
#   scripts/pulse-test-server.sh env   [DIR]   print the variables a client needs
#
# DIR defaults to $DTMF_PULSE_DIR or /tmp/dtmf-pulse-$UID. Keep it short: the
# server's socket DIR/pulse/native must fit in a unix socket address.
#
# The server has one null sink "dtmf_sink" (44100 Hz, stereo) and a source
# "dtmf_mic" remapped from the sink's monitor, both the defaults: whatever is
# played into the default sink is what a recorder of the default input gets,
# sample for sample. Clients find the server through XDG_RUNTIME_DIR (and
# PULSE_SERVER); `start` prints both as shell assignments. Players need a short
# latency (pacat --latency-msec=20), or they buffer two seconds before sounding.
set -euo pipefail

cmd=${1:-}
dir=${2:-${DTMF_PULSE_DIR:-/tmp/dtmf-pulse-$(id -u)}}
sink=dtmf_sink
source=dtmf_mic

usage() {
  echo "usage: $0 start|stop|env [DIR]" >&2
  exit 2
}

print_env() {
  echo "XDG_RUNTIME_DIR=$dir"
  echo "PULSE_SERVER=unix:$dir/pulse/native"
}

client_env() {
  export XDG_RUNTIME_DIR="$dir"
  export PULSE_SERVER="unix:$dir/pulse/native"
  # No cookie is needed (anonymous access); keep the client off the user's files.
  export PULSE_COOKIE="$dir/cookie"
}

server_pid() {
  [ -f "$dir/pulse/pid" ] && head -n1 "$dir/pulse/pid" 2>/dev/null || true
}

start() {
  if [ ${#dir} -gt 80 ]; then
    echo "pulse-test-server: runtime folder path too long for a socket: $dir" >&2
    exit 1
  fi
  local pid
  pid=$(server_pid)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    stop_server
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 0700 "$dir"
  cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=$sink rate=44100 channels=2 norewinds=1 sink_properties=device.description=dtmf-test-sink
load-module module-remap-source master=$sink.monitor source_name=$source source_properties=device.description=dtmf-test-input
set-default-sink $sink
set-default-source $source
EOF
  client_env
  # HOME keeps the server's state files inside the runtime folder.
  HOME="$dir" pulseaudio -n -F "$dir/server.pa" --daemonize=yes --exit-idle-time=-1 \
    --use-pid-file=yes --log-target=file:"$dir/server.log" --disallow-exit=no
  local i
  for i in $(seq 1 200); do
    if pactl info >/dev/null 2>&1; then
      print_env
      return 0
    fi
    sleep 0.05
  done
  echo "pulse-test-server: server did not answer; log follows" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
}

stop_server() {
  local pid
  pid=$(server_pid)
  client_env
  pactl exit >/dev/null 2>&1 || true
  if [ -n "$pid" ]; then
    local i
    for i in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.05
    done
    # It did not exit when asked: end it (this pid is the server we started).
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 40); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

case "$cmd" in
  start) start ;;
  stop)
    stop_server
    rm -rf "$dir"
    ;;
  env) print_env ;;
  *) usage ;;
esac
