#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Called by the README's commands, so a fresh machine needs nothing else.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev
  libsqlite3-dev libssl-dev
  unixodbc unixodbc-dev tdsodbc freetds-bin python3-tds
  libjtds-java default-jdk-headless
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  xvfb xauth x11-utils twm
  fontconfig fonts-arphic-gbsn00lp fonts-dejavu-core python3-fonttools
  imagemagick xdotool xclip libxcb1-dev
  desktop-file-utils iproute2
  dpkg-dev lintian systemd
)

# Node and npm run the tedious peer test (npm installs tedious itself from its lock file);
# a Node from elsewhere that brings its own npm will do.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tool's windows name the font "宋体" (SimSun); this alias maps it to the Song face above.
font_alias=app/fonts/65-dbtool-simsun.conf
font_alias_target=/etc/fonts/conf.d/$(basename "$font_alias")
cd "$(dirname "$0")/.."
if ! cmp -s "$font_alias" "$font_alias_target"; then
  "${sudo_cmd[@]}" install -m 644 "$font_alias" "$font_alias_target"
  "${sudo_cmd[@]}" fc-cache -f >/dev/null
fi
