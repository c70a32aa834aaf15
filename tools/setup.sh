#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, run and test Quendra.
# Quick when everything is there already: apt is only called for missing packages.
set -eu

PACKAGES="qt6-base-dev libcurl4-openssl-dev libspng-dev zlib1g-dev libssl-dev \
libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev cmake g++ ninja-build pkgconf \
xvfb xauth openbox xdotool libx11-dev locales ca-certificates qt6-translations-l10n \
desktop-file-utils appstream dpkg-dev file libgeographiclib-dev \
libhamlib-dev libhamlib-utils libnova-dev libsqlite3-dev qt6-image-formats-plugins \
libxdamage-dev libxext-dev libxtst-dev libosmgpsmap-1.0-dev nghttp2-server hamradio-files \
libnghttp2-dev wsjtx"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Fehlende Pakete:$missing" >&2
        echo "Bitte als root ausführen." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing
fi

# The German locale is needed for regional number and date formats (tests use it too).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ]; then
        if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
            sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
            echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
        fi
        locale-gen
    else
        echo "Hinweis: Locale de_DE.UTF-8 fehlt (als root: locale-gen)." >&2
    fi
fi
