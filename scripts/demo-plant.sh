# Sourced by scripts/demo and scripts/screenshots. start_demo_plant BUILD_DIR starts tessan3-sim
# on sim/plants/plant-demo.json in the background and exports what the programs need to reach it:
#   NLI_BROADCAST_ADDRESS  the simulator's broadcast endpoint on loopback
#   TESSAN3_SETTINGS       a settings file of this run only (so the person's own tessan3 settings
#                          are neither used nor changed), naming sim/plants/demo-images as the
#                          images folder (value ImagesFolder of section Settings)
# The simulator and the file are removed when the calling script exits.
start_demo_plant() {
    demo_dir=$(mktemp -d)
    "$1/sim/tessan3-sim" --plant sim/plants/plant-demo.json >"$demo_dir/sim.txt" &
    demo_sim=$!
    trap 'kill $demo_sim 2>/dev/null; rm -rf "$demo_dir"' EXIT
    trap 'exit 130' INT TERM
    # The simulator prints the line to use once every endpoint is open.
    i=0
    until grep -q '^export NLI_BROADCAST_ADDRESS=' "$demo_dir/sim.txt"; do
        i=$((i + 1))
        [ $i -le 100 ] || { echo "the simulator did not start:" >&2; cat "$demo_dir/sim.txt" >&2; exit 1; }
        sleep 0.1
    done
    eval "$(grep '^export NLI_BROADCAST_ADDRESS=' "$demo_dir/sim.txt")"
    export TESSAN3_SETTINGS="$demo_dir/tessan3.conf"
    printf '[Settings]\nImagesFolder=%s/sim/plants/demo-images/\n' "$(pwd)" >"$TESSAN3_SETTINGS"
}
