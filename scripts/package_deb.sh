#!/usr/bin/env bash
# Builds the Debian package moravel_VERSION_ARCH.deb into the build folder and checks it:
#   scripts/package_deb.sh [BUILD_DIR]        (BUILD_DIR: build)
# An existing build folder is reused as it is (scripts/test.sh packages its own plain build);
# a missing one is configured and only what the package holds is built, so a fresh clone needs
# nothing else. The package holds the programs in /usr/games, the game data and HRTF data set in
# /usr/share/games/moravel, the desktop entry, icon, AppStream metadata and man pages; its
# dependencies come from the programs themselves (dpkg-shlibdeps). It must pass lintian without
# errors, desktop-file-validate and appstreamcli validate, or this script fails.
# MORAVEL_DEB_MAINTAINER sets the Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/setup.sh

build=${1:-build}
build=$(cd "$top" && mkdir -p "$build" && cd "$build" && pwd)
maintainer=${MORAVEL_DEB_MAINTAINER:-Moravel developers <moravel@users.noreply.github.com>}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target moravel_program moravel-sim moravel-lint moravel-hrtf hrtf_data content

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
if [ -z "$version" ]; then echo "package_deb: no project version in $build" >&2; exit 1; fi
# The version is written in three places; a release changes them together.
changelog_version=$(sed -n '1s/^moravel (\([^)]*\)).*/\1/p' packaging/debian/changelog.in)
if [ "$changelog_version" != "$version" ]; then
  echo "package_deb: packaging/debian/changelog.in is at $changelog_version, the build at $version" >&2
  exit 1
fi
if ! grep -q "<release version=\"$version\"" packaging/org.moravel.Moravel.metainfo.xml; then
  echo "package_deb: the AppStream metadata has no release $version" >&2
  exit 1
fi

work="$build/deb"
stage="$work/stage"
rm -rf "$work"
mkdir -p "$stage/DEBIAN"
DESTDIR="$stage" cmake --install "$build" --component system --prefix /usr

doc="$stage/usr/share/doc/moravel"
install -m 0644 packaging/debian/copyright "$doc/copyright"
sed "s|@MAINTAINER@|$maintainer|" packaging/debian/changelog.in | gzip -9n > "$doc/changelog.gz"
find "$stage/usr/share/man" -path "*/man6/*.6" -exec gzip -9n {} +
# The symbols the crash report names stay in the dynamic table (-rdynamic).
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage"/usr/games/*
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/games/*

# dpkg-shlibdeps reads the package list of a source tree; a one-package stand-in will do.
mkdir -p "$work/src/debian"
printf 'Source: moravel\n\nPackage: moravel\nArchitecture: any\n' > "$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "$stage"/usr/games/*)
depends=${shlibs#shlibs:Depends=}
# OpenAL Soft is opened at run time (dlopen), so no binary names it.
depends="libopenal1 (>= 1:1.19), $depends"

installed_size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
  -e "s|@INSTALLED_SIZE@|$installed_size|" -e "s|@DEPENDS@|$depends|" \
  packaging/debian/control.in > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) \
  > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$build/moravel_${version}_${arch}.deb"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

# Both must be clean: desktop-file-validate fails only on errors, so any message fails here.
desktop_messages=$(desktop-file-validate "$stage/usr/share/applications/moravel.desktop" 2>&1) || true
if [ -n "$desktop_messages" ]; then echo "$desktop_messages" >&2; exit 1; fi
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.moravel.Moravel.metainfo.xml"
lintian --fail-on error --info "$deb"
# Where the package is, for scripts/test_deb.sh.
echo "$deb" > "$work/package-path"
echo "$deb"
