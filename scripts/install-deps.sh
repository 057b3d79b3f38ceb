#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root, with apt-get).
# Unprivileged runs only report what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libace-dev libboost-dev libyajl-dev libcurl4-openssl-dev libssl-dev
  libsqlite3-dev libzstd-dev libxxhash-dev libcpp-httplib-dev nbdkit libnbd-dev libnbd-bin
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates openssl curl jq
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
