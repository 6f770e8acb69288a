#!/bin/bash
# The bash completion of tessan3-cli and tessan3-sim, as bash runs it: each case is the words
# typed so far and the words it must offer. Usage: completion.sh SOURCE_DIR CLI_DIR SIM_DIR
set -u
source "$1/cli/completion/tessan3-cli"
source "$1/sim/completion/tessan3-sim"
PATH="$2:$3:$PATH"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/plant-a.json" "$scratch/plant-b.json"
failed=0
expect() { # expect "WANTED" WORDS...
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    case $1 in
    tessan3-cli) _tessan3_cli ;;
    tessan3-sim) _tessan3_sim ;;
    esac
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ "$got" != "$wanted " ]]; then
        echo "FAILED: '$*' offered '$got', wanted '$wanted '"
        failed=1
    fi
}
expect "backup base-config base-contents" tessan3-cli ba
expect "--protocol" tessan3-cli --pro
expect "ipx serial udp" tessan3-cli --protocol ""
expect "csv json table" tessan3-cli scan --format ""
expect "json text" tessan3-cli get 00E062112233 --format ""
expect "--format" tessan3-cli journal --f
expect "reset-stats restore restore-factory" tessan3-cli --search 10.0.0.0/24 re
expect "--dry-run" tessan3-cli restore --dry
expect "--keep-same" tessan3-cli backup --keep
expect "json text" tessan3-cli audit --format ""
expect "json table" tessan3-cli update-firmware --format ""
expect "$scratch/plant-a.json $scratch/plant-b.json" tessan3-cli restore "$scratch/plant"
expect "--spread" tessan3-sim --spr
expect "$scratch/plant-a.json $scratch/plant-b.json" tessan3-sim --plant "$scratch/plant"
expect "--verbose --version" tessan3-sim --ver
exit $failed
