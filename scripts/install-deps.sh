#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the tests) needs,
# only those that are missing. Non-interactive; uses sudo when not root.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config make libfreetype-dev fonts-pc libpng-dev libgif-dev
  libsdl2-dev libx11-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick tmux clang-format
    clang libclang-rt-14-dev)
fi

# make deb, and the tests that install the build and check the package.
if [[ "${1:-}" == "--test" || "${1:-}" == "--deb" ]]; then
  packages+=(dpkg-dev lintian desktop-file-utils man-db)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
