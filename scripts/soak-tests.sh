#!/usr/bin/env bash
# The end-to-end tests of the window (X11 and Wayland), the terminal and the
# page, run again and again beside a busy loop on every core: the way to find
# a test that passes on an idle machine and fails on a loaded one.
#
#   scripts/soak-tests.sh N
#
# Builds the ci preset and the page (make web), then runs those tests and the
# whole shows at 16 times their pace (not the ones at the period pace, which
# take over a minute each) N times at -j 8. Each
# failure is printed with its round's log and the folders its test kept; the
# status is non-zero if any round failed. The logs stay in the folder named
# at the start.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/soak-tests.sh N   (N rounds, N at least 1)" >&2
  exit 2
fi
rounds=$1
cd "$(dirname "$0")/.."

logs=$(mktemp -d /tmp/nimbrel-soak.XXXXXX)
cmake --preset ci >/dev/null
cmake --build --preset ci
make web >"$logs/make-web.log" 2>&1 || { echo "soak: make web failed: $logs/make-web.log" >&2; exit 1; }
echo "soak: $rounds rounds beside $(nproc) busy loops; logs in $logs"

load=()
stop_load() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
for ((core = 0; core < $(nproc); core++)); do
  (while :; do :; done) &
  load+=($!)
done

failures=0
for ((round = 1; round <= rounds; round++)); do
  log=$logs/round-$round.log
  start=$SECONDS
  if ctest --preset ci -L 'window|wayland|terminal|page|whole-show' -LE pace -j 8 --output-on-failure \
    >"$log" 2>&1; then
    echo "round $round: passed ($((SECONDS - start)) s)"
    continue
  fi
  echo "round $round: FAILED ($((SECONDS - start)) s), log $log"
  # ctest's list of the failed tests, as NUMBER:NAME.
  while IFS=: read -r _ name; do
    failures=$((failures + 1))
    echo "  $name"
    # A test that fails keeps its folder and names it in its output.
    short=${name##*.}
    grep -o "kept in /tmp/[^ ]*${short//\//-}" "$log" | sort -u | sed 's/^/    /' || true
  done <build/ci/Testing/Temporary/LastTestsFailed.log
done

echo "soak: $failures failures in $rounds rounds"
[[ $failures -eq 0 ]]
