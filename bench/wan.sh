#!/usr/bin/env bash
# The register over a clinic's link: orvista-server and the client in a network namespace of
# their own, talking over its loopback (127.0.0.1 only) shaped with tbf at 10 and 100 Mbit/s,
# then unshaped. For each: the window's list of 100,000 and of 10,000 records (request to table
# model filled), the register export and the two drug lists, with answers plain and gzip'd.
#   bash bench/wan.sh BIN_DIR        (./run bench passes it; needs root for ip netns)
# WAN_RATES="10mbit 100mbit none" and WAN_RUNS=3 narrow or widen it; the demo registers are
# kept in $WAN_CACHE (default BIN_DIR/../wan-cache), their creation takes minutes;
# WAN_GZIP_LEVEL=N serves with --gzip-level N; WAN_RECORDS, WAN_COMPRESSION="on off" and
# WAN_WHAT=list|exports|all (the 100,000 register) narrow it.
set -euo pipefail
bin="$(cd "${1:?usage: wan.sh BIN_DIR}" && pwd)"
rates="${WAN_RATES:-10mbit 100mbit none}"
runs="${WAN_RUNS:-3}"
cache="${WAN_CACHE:-$bin/../wan-cache}"
ns="orvista-wan-$$"

echo "== WAN benchmark (load: $(cut -d' ' -f1-3 /proc/loadavg))"
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! ip netns add "$ns" 2>/dev/null; then
  echo "skipped: no network namespace can be made here (it needs root and 'ip netns add')"
  exit 0
fi
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT
in_ns() { ip netns exec "$ns" "$@"; }
# tbf's bucket must hold a whole packet: the namespace's lo first gets an Ethernet-sized MTU.
in_ns ip link set lo mtu 1500 up
shape() {
  if [ "$1" = none ]; then
    in_ns tc qdisc del dev lo root 2>/dev/null || true
  else
    in_ns tc qdisc replace dev lo root tbf rate "$1" burst 64kb latency 100ms
  fi
}

mkdir -p "$cache"
port=8091
level=()
[ -z "${WAN_GZIP_LEVEL:-}" ] || level=(--gzip-level "$WAN_GZIP_LEVEL")
for records in ${WAN_RECORDS:-100000 10000}; do
  db="$cache/register-$records.db"
  if [ ! -f "$db" ]; then
    echo "creating a demo register of $records records in $db …"
    "$bin/orvista-server" --demo "$db.tmp" --demo-records "$records" >/dev/null
    mv "$db.tmp" "$db"
  fi
  # ip execs the server: $! is its pid.
  ip netns exec "$ns" "$bin/orvista-server" --listen "127.0.0.1:$port" "${level[@]}" "$db" 2>/dev/null &
  server=$!
  for _ in $(seq 100); do
    in_ns curl -fs "http://127.0.0.1:$port/root/Timestamp" >/dev/null 2>&1 && break
    sleep 0.1
  done
  for rate in $rates; do
    shape "$rate"
    # gzip first: its first run then pays the statement and the packing on a fresh server.
    for compression in ${WAN_COMPRESSION:-on off}; do
      what=list
      [ "$records" = 100000 ] && what="${WAN_WHAT:-all}"
      n="$runs"
      # 30 s a run: once is enough to see it.
      [ "$records" = 100000 ] && [ "$rate" = 10mbit ] && [ "$compression" = off ] && n=1
      ORVISTA_COMPRESSION="$compression" in_ns "$bin/wan_client" 127.0.0.1 "$port" \
        "$rate/$((records / 1000))k" "$n" "$what" || echo "$rate/$records: the client failed"
    done
  done
  shape none
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
done
