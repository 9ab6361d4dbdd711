#!/bin/sh
# The hosts' folders stand apart: no host folder includes a header of another,
# what more than one uses lives in host/common/ (which includes no host's
# header), and host/ itself holds nothing but its folders and the program's
# main. Prints what breaks this; status 1 then.
# Usage: host_layout_test.sh SOURCE_DIR
set -u
host="$1/host"
hosts="headless sdl terminal wayland web"
status=0
for own in $hosts common tty; do
  for other in $hosts; do
    [ "$own" = "$other" ] && continue
    if grep -Hn "#include \"host/$other/" "$host/$own"/* 2>/dev/null; then
      echo "host/$own includes a header of host/$other"
      status=1
    fi
  done
done
for file in "$host"/*; do
  [ -d "$file" ] && continue
  [ "$(basename "$file")" = nimbrel_main.cpp ] && continue
  echo "host/$(basename "$file") lies loose in host/; what hosts share belongs in host/common/"
  status=1
done
exit $status
