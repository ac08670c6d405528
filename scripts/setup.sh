#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is
# missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache clang clang-format libclang-rt-14-dev
    juce-modules-source
    libasound2-dev libcurl4-openssl-dev libwebkit2gtk-4.0-dev libgtk-3-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3 openssl xvfb xauth x11-apps imagemagick fonts-dejavu-core
    librsvg2-bin weasyprint fonts-liberation2 fonts-ipafont-gothic
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
