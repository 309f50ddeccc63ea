#!/usr/bin/env bash
# Installs the Debian packages Skarvane builds, tests and runs with. Idempotent:
# packages already present are left alone. As root it runs apt-get; otherwise it
# prints the one command to run and stops.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # engine: window, GL loader, maths, widgets, physics
  libsdl2-dev libepoxy-dev libglm-dev libimgui-dev libbullet-dev libstb-dev
  # networking: Asio/Beast, libcurl, JSON
  libboost-dev libboost-system-dev libcurl4-openssl-dev nlohmann-json3-dev
  # storage, compression, XML, logging, command line
  libsqlite3-dev zlib1g-dev libpugixml-dev libspdlog-dev libfmt-dev libcli11-dev libpq-dev
  # services: SHA-256 of account keys (libcrypto)
  libssl-dev
  # tests and benchmarks (postgresql: the services' store tests run on it too)
  libgtest-dev libgmock-dev libbenchmark-dev postgresql
  # the binary demo form's test peer (the platform serializer: Mono's BinaryFormatter)
  mono-mcs mono-runtime
  # whole-buffer gunzip of demos (libdeflate); the demo codec bench's JSON ceiling (simdjson)
  libdeflate-dev libsimdjson-dev
  # the browser the web pages' test drives headless (puppeteer-core, from npm, only
  # drives it; nothing downloads a browser of its own)
  chromium
  # windowed runs without a display (CI, screenshots)
  xvfb xauth
  # Mesa's software GL under Xvfb, and the widget fonts (DejaVu Sans)
  libgl1-mesa-dri fonts-dejavu-core
  # CJK glyphs for the Japanese, Korean and Chinese texts (one collection of ~5 MB)
  fonts-wqy-microhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run this once, then try again:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
