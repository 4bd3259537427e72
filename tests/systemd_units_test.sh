#!/bin/sh
# The station's systemd units as systemd reads them: `systemd-analyze verify` of the station's
# template (as an instance) and of the dashboard, configured with the build's program. Any word
# of it is a fault: systemd only warns of an unknown key or a bad value, and runs the unit anyway.
# Usage: systemd_units_test.sh SYSTEMD_ANALYZE UNIT_DIR
set -eu
analyze=$1
dir=$2
cp "$dir/tv7r45-station@.service" "$dir/tv7r45-station@line1.service"
said=$("$analyze" verify --man=no "$dir/tv7r45-station@line1.service" \
  "$dir/tv7r45-dashboard.service" 2>&1) || {
  echo "systemd-analyze verify failed:"
  echo "$said"
  exit 1
}
if [ -n "$said" ]; then
  echo "systemd-analyze verify warned:"
  echo "$said"
  exit 1
fi
echo "systemd_units_test: both units verified"
