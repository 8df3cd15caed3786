# The libraries the Windows folder ships, as Debian's source packages carry them: the package's
# version, its upstream tarball and the tarball's SHA-256. Sourced by scripts/windows_deps.sh
# (which builds them) and scripts/windows_licenses.sh (which ships their licences).
# shellcheck shell=bash
SDL2_VERSION=2.26.5+dfsg-1
SDL2_TARBALL=libsdl2_2.26.5+dfsg.orig.tar.gz
SDL2_SHA256=b3f2c822151804125d08db94c65852f711c2e5df2145a59da120748dc32eb9c3
FFMPEG_VERSION=7:5.1.9-0+deb12u1
FFMPEG_TARBALL=ffmpeg_5.1.9.orig.tar.xz
FFMPEG_SHA256=d9b593bb2ba93d4b50f74177e0cdcd41747e708596367deed0c30348a71dd176
PLIST_VERSION=2.2.0-6
PLIST_TARBALL=libplist_2.2.0.orig.tar.bz2
PLIST_SHA256=bd700c1a7862fe732e9292ef65e21bd25e05d09f542ff0b1c49aace0d1bd495e
JSON_VERSION=3.11.2-2
JSON_TARBALL=nlohmann-json3_3.11.2.orig.tar.gz
JSON_SHA256=d69f9deb6a75e2580465c6c4c5111b89c4dc2fa94e3a85fcd2ffcd9a143d9273
# From Debian's next release: bookworm's 1.19.1 tarball is no longer served. That release's
# .dsc and packaging are not served either, so apt-get reports a failure after the tarball has
# arrived; the checksum below is what vouches for it.
OPENAL_VERSION=1:1.24.2-1
OPENAL_TARBALL=openal-soft_1.24.2.orig.tar.gz
OPENAL_SHA256=7efd383d70508587fbc146e4c508771a2235a5fc8ae05bf6fe721c20a348bd7c

# Only gettext-runtime's intl is built from it: libintl, under the LGPL.
GETTEXT_VERSION=0.21-12
GETTEXT_TARBALL=gettext_0.21.orig.tar.xz
GETTEXT_SHA256=d20fcbb537e02dcf1383197ba05bd0734ef7bf5db06bdb241eb69b7d16b73192
