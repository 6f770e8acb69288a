#!/bin/sh
# Makes the committed captures: for each group, tessan3-sim serves its demonstration plant with
# its broadcast endpoint at port 28784 and --pcap, the capture driver sends that group's requests
# through the library, and the simulator is stopped. Then the damaged capture (edited from good
# ones) and the fuzzed one (random datagrams, nothing sent). Runs itself inside scripts/isolated,
# so nothing leaves the machine.
#   tests/captures/make-captures.sh [BUILD-DIR]      (default build/default)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build/default}" && pwd)
if [ -z "${NLI_CAPTURES_ISOLATED:-}" ]; then
    NLI_CAPTURES_ISOLATED=1 exec "$top/scripts/isolated" "$0" "$build"
fi
sim=$build/sim/tessan3-sim
driver=$build/tests/wireshark/nli_capture_driver
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for group in discovery setup base-io memory serial-plc flash errors; do
    rm -f "$scratch/sim.out"
    "$sim" --port 28784 --pcap "$here/$group.pcap" >"$scratch/sim.out" 2>"$scratch/sim.err" &
    pid=$!
    # The simulator prints its endpoints once it serves them.
    tries=0
    until grep -q "^export NLI_BROADCAST_ADDRESS=" "$scratch/sim.out" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 100 ] || { cat "$scratch/sim.err" >&2; exit 1; }
        sleep 0.05
    done
    eval "$(grep '^export NLI_BROADCAST_ADDRESS=' "$scratch/sim.out")"
    echo "== $group"
    "$driver" "$group"
    kill -TERM "$pid"
    wait "$pid"
done
python3 "$here/make-damaged.py" "$here/damaged.pcap" "$here/setup.pcap" "$here/errors.pcap"
python3 "$here/make-fuzzed.py" "$here/fuzzed.pcap"
ls -l "$here"/*.pcap
