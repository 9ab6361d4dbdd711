#!/bin/sh
# Makes the page in build/web/ with the web preset (Debian's Emscripten). The
# glyph generator and the recorder, which draws the icons, run on the build
# machine, so they come from the release build. `make web` runs this, and so does every build with the tests, whose
# page tests then test the page that build made.
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target fontgen nimbrel-record
cmake --preset web >/dev/null
cmake --build --preset web
