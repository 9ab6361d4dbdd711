#!/bin/bash
# Checks the Debian package that make deb built: its control fields
# (dpkg-deb --info), the exact list of its files (dpkg-deb --contents) and
# lintian, which must find no error. Lintian's warnings and notes are printed.
#   check_deb.sh BUILD_DIR   (the package's build folder: build/deb)
set -euo pipefail

build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/nimbrel_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "FAIL: no $deb" >&2; exit 1; }
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == nimbrel ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Section) == games ]] || fail "Section is '$(field Section)', not games"
[[ $(field Priority) == optional ]] || fail "Priority is '$(field Priority)'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)'"
description=$(field Description)
[[ $(head -1 <<<"$description") == "small PC joke demo, recreated pixel for pixel" ]] ||
  fail "the description's summary"
(($(wc -l <<<"$description") >= 5)) || fail "no long description"
# The dependencies are dpkg-shlibdeps', one for each library the programs link.
depends=$(field Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libwayland-client0 libwayland-cursor0 libxkbcommon0 \
  libpng16-16 libgif7 libavformat59 libavcodec59 \
  libswscale6 libavutil57; do
  [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library (>= ...): $depends"
done

icons=""
for size in 16 22 24 32 48 64 128 256; do
  icons+="./usr/share/icons/hicolor/${size}x${size}/apps/nimbrel.png"$'\n'
done
expected=$(sort <<EOF_LIST
./usr/games/nimbrel
./usr/games/nimbrel-record
./usr/share/applications/nimbrel.desktop
./usr/share/doc/nimbrel/changelog.gz
./usr/share/doc/nimbrel/copyright
./usr/share/man/man6/nimbrel.6.gz
./usr/share/man/man6/nimbrel-record.6.gz
${icons%$'\n'}
EOF_LIST
)
contents=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
if [[ $files != "$expected" ]]; then
  fail "the package's files differ from the expected list:"
  diff <(echo "$expected") <(echo "$files") >&2 || true
fi
if awk '{ print $2 }' <<<"$contents" | grep -vqx root/root; then
  fail "files not owned by root"
fi
grep -q 'CC BY-SA 4.0' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/nimbrel/copyright) ||
  fail "the copyright file does not carry the fonts' licence"

# Lintian complains of being run as root; that line is not about the package.
report=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
if grep -q '^E:' <<<"$report"; then
  fail "lintian found errors"
fi
echo "lintian on $(basename "$deb"):"
echo "${report:-  (nothing)}"

if ((failures > 0)); then
  echo "$failures problems with $deb" >&2
  exit 1
fi
