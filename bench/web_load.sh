#!/usr/bin/env bash
# Load figures of yomibo-sip's web server: serves a new device on PORT, then
# runs web_load with 64 and then 256 clients for SECONDS each, and stops the
# server. Usage: bench/web_load.sh [PORT [SECONDS [YOMIBO_SIP]]]
# (defaults 18120, 10 and the release build's yomibo-sip).
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-18120}
seconds=${2:-10}
sip=${3:-build/release/sip/yomibo-sip}
load=build/release/bench/web_load
device=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$device"' EXIT
"$sip" serve --device "$device/device" --port "$port" >/dev/null &
server=$!
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$port/state" >/dev/null 2>&1 && break
  sleep 0.1
done
echo "machine: $(nproc) cores; load: $(uptime | sed 's/.*load average: //')"
for clients in 64 256; do "$load" "$port" "$clients" "$seconds"; done
