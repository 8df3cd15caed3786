#!/usr/bin/env bash
# Builds the Debian package from a build folder (scripts/package_deb.sh, which checks it with
# lintian, desktop-file-validate and appstreamcli) and, as root, tests it on this machine: the
# package is installed with dpkg, the installed game is run, and the package is purged again.
#   scripts/test_deb.sh [BUILD_DIR]        (BUILD_DIR: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

bash scripts/package_deb.sh "$build"
deb=$(cat "$build/deb/package-path")
if [ "$(id -u)" -ne 0 ]; then
  echo "test_deb: not root, so the package is built and checked but not installed"
  exit 0
fi
cmake --build "$build" --target packaging_deb_install_test
ALSOFT_DRIVERS=null MORAVEL_DEB="$deb" "$build/packaging_deb_install_test"
