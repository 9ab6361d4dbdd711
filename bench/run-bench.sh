#!/usr/bin/env bash
# make bench: the benchmarks side by side, their rows as one table.
#
#   bench/run-bench.sh BUILD_DIR WEB_DIR
#
# The window's start-up is timed first, alone, since it races whatever else
# runs. Then window_bench (under Xvfb and on sway) and terminal_bench (on a
# pseudo-terminal, and in xterm and mlterm under Xvfb) each
# watch the whole show at its own pace (about 72 s), and beside them nimbrel_bench (about 25 s) and then
# the page's bench (the whole show in Chromium), about 100 s; then, alone, the
# recorder's video films, six runs of the show (about four minutes). Every row
# is a figure, what it measured, what it is measured against and the goal it
# is held to.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: bench/run-bench.sh BUILD_DIR WEB_DIR" >&2
  exit 2
fi
build=$1
web=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

failed=0
# Waits for one benchmark; a failure is its own message (first line) and a non-zero status.
finish() {
  local name=$1 status=0
  wait "$2" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "bench: $name failed (status $status): $(head -n 1 "$out/$name.err")" >&2
    failed=1
  fi
}

"$build/bench/window_bench" title >"$out/title" 2>"$out/title.err" &
finish title $!

"$build/bench/window_bench" show >"$out/window" 2>"$out/window.err" &
window=$!
"$build/bench/window_bench" wayland >"$out/wayland" 2>"$out/wayland.err" &
wayland=$!
"$build/bench/terminal_bench" -- --time 12:00:00.00 >"$out/terminal" 2>"$out/terminal.err" &
terminal=$!
"$build/bench/terminal_bench" --in xterm -- --time 12:00:00.00 >"$out/xterm" 2>"$out/xterm.err" &
xterm=$!
"$build/bench/terminal_bench" --in mlterm -- --time 12:00:00.00 >"$out/mlterm" 2>"$out/mlterm.err" &
mlterm=$!
"$build/bench/nimbrel_bench" "$build/nimbrel-record" >"$out/process" 2>"$out/process.err" &
finish process $!
NIMBREL_WEB_DIR=$web node "$here/web/page_bench.mjs" >"$out/page" 2>"$out/page.err" &
finish page $!
finish window "$window"
finish wayland "$wayland"
finish terminal "$terminal"
finish xterm "$xterm"
finish mlterm "$mlterm"
# The films use every core: alone, once the others are done.
"$build/bench/nimbrel_bench" --films "$build/nimbrel-record" >"$out/films" 2>"$out/films.err" &
finish films $!

echo "| figure | measured | against | goal |"
echo "| --- | --- | --- | --- |"
cat "$out/process" "$out/films" "$out/title" "$out/window" "$out/wayland" "$out/terminal" \
  "$out/xterm" "$out/mlterm" "$out/page"
echo
echo "Measured on $(nproc) cores, $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(date -u +%Y-%m-%d)."
exit "$failed"
