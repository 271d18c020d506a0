#!/bin/sh
# Debian packages needed to build, test and benchmark (bookworm).
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  g++ cmake make pkg-config util-linux \
  libfmt-dev libcli11-dev libelf-dev xz-utils \
  libgtest-dev libgmock-dev googletest \
  clang libclang-rt-14-dev \
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev
