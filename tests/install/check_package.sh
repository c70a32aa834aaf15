#!/bin/sh
# Installs the build into a staging folder as `cmake --install` does, validates the desktop entry
# and the AppStream data, builds the Debian package with CPack and checks its files and the
# dependencies it declares.
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FEHLER: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/stage/usr" >/dev/null
files="usr/bin/quendra usr/share/applications/quendra.desktop
usr/share/icons/hicolor/scalable/apps/quendra.svg usr/share/metainfo/de.quendra.quendra.metainfo.xml
usr/share/doc/quendra/copyright"
for f in $files; do
    [ -f "$tmp/stage/$f" ] || fail "nicht installiert: $f"
done
desktop-file-validate "$tmp/stage/usr/share/applications/quendra.desktop"
# Pedantic, and a hint counts: an id in upper case is only a hint there, and still wrong.
hints=$(appstreamcli validate --pedantic --no-net \
    "$tmp/stage/usr/share/metainfo/de.quendra.quendra.metainfo.xml") || { echo "$hints"; fail "AppStream"; }
if echo "$hints" | grep '^[EWIP]:'; then fail "AppStream-Hinweise"; fi
# Free software under the GPL, version 3 or later, said alike in both places.
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$tmp/stage/usr/share/metainfo/de.quendra.quendra.metainfo.xml" || fail "project_license"
grep -qx 'License: GPL-3.0+' "$tmp/stage/usr/share/doc/quendra/copyright" || fail "Lizenz im copyright"
if grep -qi 'rights reserved\|Rechte vorbehalten' "$tmp/stage/usr/share/doc/quendra/copyright"; then
    fail "copyright behält sich Rechte vor"
fi

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/pkg/quendra_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
for f in $files; do
    grep -qx "./$f" "$tmp/contents" || fail "nicht im Paket: $f"
done
# The package holds the program and its desktop files, nothing of the build (tests, benchmarks,
# libraries, headers).
if grep -v -e '/$' -e '^./usr/bin/quendra$' -e '^./usr/share/' "$tmp/contents"; then
    fail "fremde Dateien im Paket"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libhamlib4 libspng0 libssl3 qt6-qpa-plugins ca-certificates hamradio-files; do
    echo "$depends" | grep -q "$d" || fail "Abhängigkeit fehlt: $d"
done
[ "$(dpkg-deb -f "$deb" Section)" = hamradio ] || fail "Section"
