#!/usr/bin/env bash
# Builds the Debian package of both programs, the stand-in, the font, the desktop entry and
# the nightly units into build/package/, and checks it with lintian. It builds in build/, as
# scripts/run.sh does.
#   scripts/package.sh        ->  build/package/torvex-dbtool_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target dbtool dbtool_backup sqlserver-standin song_face desktop_icons \
    package_changelog
rm -f "$build"/package/torvex-dbtool_*_amd64.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$PWD/$build/package"
deb=$(ls "$build"/package/torvex-dbtool_*_amd64.deb)
lintian --fail-on error "$deb"
echo "$deb"
