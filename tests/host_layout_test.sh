#!/bin/sh
# The hosts' folders stand apart: no host folder includes a header of another
# (what more than one uses lives beside them in host/), and no file in host/
# is named like a folder beside it. Prints what breaks either; status 1 then.
# Usage: host_layout_test.sh SOURCE_DIR
set -u
host="$1/host"
hosts="headless sdl terminal web"
status=0
for own in $hosts; do
  for other in $hosts; do
    [ "$own" = "$other" ] && continue
    if grep -Hn "#include \"host/$other/" "$host/$own"/* 2>/dev/null; then
      echo "host/$own includes a header of host/$other"
      status=1
    fi
  done
done
for folder in "$host"/*/; do
  name=$(basename "$folder")
  for file in "$host/$name".*; do
    [ -e "$file" ] || continue
    echo "host/$(basename "$file") is named like the folder host/$name/"
    status=1
  done
done
exit $status
