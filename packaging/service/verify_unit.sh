#!/usr/bin/env bash
# Verifies the service unit with systemd-analyze as an instance (simulator-talven@rack3.service), the program it
# starts replaced by the given one: any finding fails, warnings too (systemd-analyze itself fails on errors only).
#   packaging/service/verify_unit.sh packaging/service/simulator-talven@.service build/headless/simulator_talven_headless
set -euo pipefail
unit=${1:?usage: $0 UNIT PROGRAM}
program=${2:?usage: $0 UNIT PROGRAM}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
instance="$folder/simulator-talven@rack3.service"
sed "s#/usr/bin/simulator_talven_headless#$program#" "$unit" > "$instance"
# The manual page is checked where the package is installed (packaging/check_package.sh).
findings=$(systemd-analyze verify --man=no "$instance" 2>&1) || { echo "$findings" >&2; exit 1; }
[ -z "$findings" ] || { echo "$findings" >&2; exit 1; }
echo "verify_unit: $(basename "$unit") is good"
