#!/usr/bin/env bash
# Installs the Debian packages the build (with --web, the page's build; with
# --test, the tests', the benchmarks' and the page's too) needs, only those
# that are missing, and for the page's tests playwright-core as pinned in
# tests/web. Non-interactive; uses sudo when not root.
set -euo pipefail

# FFmpeg's libraries write the recorder's video films (x264 and libvpx come
# with Debian's libavcodec).
packages=(g++ cmake ninja-build pkg-config make libfreetype-dev fonts-pc libpng-dev libgif-dev
  libsdl2-dev libx11-dev libwayland-dev wayland-protocols libxkbcommon-dev libavformat-dev libavcodec-dev
  libswscale-dev)
web=false
[[ "${1:-}" == "--web" || "${1:-}" == "--test" ]] && web=true
if $web; then
  packages+=(emscripten)
  command -v node >/dev/null || packages+=(nodejs)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(chromium firefox-esr)
  command -v npm >/dev/null || packages+=(npm)
  # ffmpeg and ffprobe read the recorder's films back.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick tmux clang-format
    clang libclang-rt-14-dev xterm xfonts-base kitty ffmpeg mlterm)
fi

# make deb, and the tests that install the build and check the package.
if [[ "${1:-}" == "--test" || "${1:-}" == "--deb" ]]; then
  packages+=(dpkg-dev lintian desktop-file-utils man-db)
fi
# The fullscreen test: a window manager on Xvfb. The Wayland tests: a
# headless compositor, its screenshots and its virtual keyboard; and weston,
# which offers no xdg-decoration, for SDL's window, whose libdecor draws its
# frame with the cairo plugin (a recommendation of libdecor's, as users have
# it).
if [[ "${1:-}" == "--test" ]]; then
  packages+=(openbox sway grim wtype weston libdecor-0-plugin-1-cairo)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core drives the machine's Chromium; it downloads no browser.
if [[ "${1:-}" == "--test" ]]; then
  web_tests="$(dirname "$0")/../tests/web"
  if [[ ! "$web_tests/node_modules/.package-lock.json" -nt "$web_tests/package-lock.json" ]]; then
    (cd "$web_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
