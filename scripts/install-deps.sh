#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing.
set -eu
packages="cmake make g++ clang pkg-config libevent-dev libmsgpack-cxx-dev libx11-dev libxtst-dev
libxfixes-dev libutfcpp-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev xvfb xclip
python3 python3-msgpack"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
