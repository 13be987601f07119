#!/usr/bin/env bash
# Runs bench_sync (path as first argument, its options after it) in a network
# namespace of its own whose loopback has an Ethernet-sized MTU of 1500.
#
# Why: on the usual 64 KiB loopback MTU a 16 KiB write is one undersized TCP
# segment. Qt's HTTP client writes request bodies in 16 KiB pieces with
# Nagle's algorithm on, so the second piece waits for the server's delayed
# ACK: every upload of more than 16 KiB then takes 40 ms more than on a real
# link, where the segments are full-sized and ACKs come at once. The
# namespace gives loopback the shape of a real link; it needs root or
# unprivileged user namespaces. Without either, the benchmark runs as it is
# and its upload rates carry that 40 ms.
set -euo pipefail
bench="${1:?usage: run-bench-sync.sh path/to/bench_sync [options]}"
shift

inner='ip link set lo up mtu 1500 && exec "$0" "$@"'
for flags in -n -rn; do
  if unshare $flags true 2>/dev/null && command -v ip >/dev/null; then
    exec unshare $flags sh -c "$inner" "$bench" "$@"
  fi
done
echo "run-bench-sync: no network namespace available; running on the host's loopback" >&2
exec "$bench" "$@"
