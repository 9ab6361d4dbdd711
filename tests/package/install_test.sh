#!/bin/bash
# Installs the build into a temporary DESTDIR and checks what lands there: the
# exact list of files, the install manifest listing every one of them, the
# desktop entry (desktop-file-validate, and the program and icon it names),
# the manual pages (man --warnings), the icons' sizes and the installed
# programs' version.
#   install_test.sh BUILD_DIR PREFIX
set -euo pipefail

build=$1
prefix=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/nimbrel-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A build folder of its own keeps the manifest of this install apart.
DESTDIR=$work/root cmake --install "$build" --prefix "$prefix" >"$work/install.log"
root=$work/root$prefix

icons=""
for size in 16 22 24 32 48 64 128 256; do
  icons+="share/icons/hicolor/${size}x${size}/apps/nimbrel.png"$'\n'
done
expected=$(sort <<EOF_LIST
bin/nimbrel
bin/nimbrel-record
share/applications/nimbrel.desktop
share/doc/nimbrel/changelog.gz
share/doc/nimbrel/copyright
share/man/man6/nimbrel.6.gz
share/man/man6/nimbrel-record.6.gz
${icons%$'\n'}
EOF_LIST
)
installed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [[ $installed != "$expected" ]]; then
  fail "installed files differ from the expected list:"
  diff <(echo "$expected") <(echo "$installed") >&2 || true
fi
if [[ -n $(find "$work/root" -mindepth 1 -not -path "$root" -not -path "$root/*" -type f) ]]; then
  fail "files outside $prefix"
fi

# Every installed file is in the manifest, so that removing them leaves nothing.
manifest=$(sed "s|^$prefix/||" "$build/install_manifest.txt" | sort)
if [[ $manifest != "$expected" ]]; then
  fail "install_manifest.txt differs from the installed files:"
  diff <(echo "$expected") <(echo "$manifest") >&2 || true
fi

desktop=$root/share/applications/nimbrel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
# The program Exec= starts, read as a launcher reads it: the string value's
# escapes undone, then the first argument, in double quotes or up to a space,
# then %% as %.
exec_program() {
  local value=$1 unescaped="" argument="" i c
  for ((i = 0; i < ${#value}; i++)); do
    c=${value:i:1}
    if [[ $c == '\' ]]; then
      i=$((i + 1))
      case ${value:i:1} in
        s) c=' ' ;; t) c=$'\t' ;; n) c=$'\n' ;; r) c=$'\r' ;; *) c=${value:i:1} ;;
      esac
    fi
    unescaped+=$c
  done
  if [[ ${unescaped:0:1} == '"' ]]; then
    for ((i = 1; i < ${#unescaped}; i++)); do
      c=${unescaped:i:1}
      [[ $c == '"' ]] && break
      if [[ $c == '\' ]]; then
        i=$((i + 1))
        c=${unescaped:i:1}
      fi
      argument+=$c
    done
  else
    argument=${unescaped%% *}
  fi
  printf '%s' "${argument//%%/%}"
}
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
started=$(exec_program "$exec_line")
[[ $started == "$prefix/bin/nimbrel" ]] ||
  fail "Exec=$exec_line starts '$started', not '$prefix/bin/nimbrel'"
[[ -x $work/root$started ]] || fail "Exec=$exec_line starts no installed program"
grep -qx "Icon=nimbrel" "$desktop" || fail "Icon= is not nimbrel"

for page in nimbrel nimbrel-record; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man6/$page.6.gz" 2>&1 \
    >"$work/$page.txt") || fail "man -l $page.6.gz"
  [[ -z $warnings ]] || fail "man --warnings on $page.6.gz: $warnings"
  grep -q "^NAME" "$work/$page.txt" || fail "$page.6.gz has no NAME section"
done

for size in 16 22 24 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/nimbrel.png
  got=$(identify -format '%m %wx%h' "$icon" 2>&1) || true
  [[ $got == "PNG ${size}x${size}" ]] || fail "$icon is '$got', not a ${size}x${size} PNG"
done

version=$(sed -n 's/^nimbrel (\([^)]*\)).*/\1/p;q' <(gzip -dc "$root/share/doc/nimbrel/changelog.gz"))
for program in nimbrel nimbrel-record; do
  got=$("$root/bin/$program" --version) || fail "$program --version: status $?"
  [[ $got == "nimbrel $version" ]] || fail "$program --version says '$got', not 'nimbrel $version'"
done

if ((failures > 0)); then
  echo "$failures problems; install log: $(cat "$work/install.log")" >&2
  exit 1
fi
echo "installed $(wc -l <<<"$expected") files under $prefix"
