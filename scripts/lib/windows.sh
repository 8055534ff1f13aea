# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the Windows scripts (scripts/windows/*): the tool chain's cache
# folder and the private Wine prefix. Source it after common.sh; it defines
# functions and variables only.

# What the cross-build and the runs under Wine need from Debian.
ALARMES_WINDOWS_PACKAGES=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64 wine wine64 fonts-wine nsis dpkg-dev xz-utils cmake make python3 perl
    qttranslations5-l10n xvfb xdotool imagemagick)

ALARMES_WINDOWS_HOST=x86_64-w64-mingw32

# Bumped whenever scripts/windows/toolchain builds differently, so that a
# cache made by an older recipe is not reused.
ALARMES_WINDOWS_RECIPE=1

# The newest version of a Debian source package that apt knows of.
alarmes_source_version() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}

# Adds deb-src entries for the Debian archives of the deb entries when apt
# knows no source package yet, then updates the lists.
alarmes_ensure_deb_src() {
    [ -n "$(alarmes_source_version qtbase-opensource-src)" ] && return 0
    local tmp
    tmp=$(mktemp -d)
    alarmes_debian_sources deb-src "$tmp/alarmes-deb-src"
    echo "== ajout des sources Debian (deb-src) pour apt-get source"
    local f
    for f in "$tmp"/alarmes-deb-src.*; do
        [ -e "$f" ] && alarmes_as_root install -m 644 "$f" /etc/apt/sources.list.d/
    done
    rm -rf "$tmp"
    alarmes_as_root apt-get update -qq -o DPkg::Lock::Timeout=300
    [ -n "$(alarmes_source_version qtbase-opensource-src)" ] || {
        echo "apt ne trouve pas le paquet source qtbase-opensource-src" >&2
        return 1
    }
}

# The versions of a Debian source package that apt knows of, newest first.
alarmes_source_versions() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV
}

# alarmes_windows_cache_for MARIADB_VERSION: the cache folder of the tool
# chain, keyed by the source versions, the compiler's version and the
# recipe; sets ALARMES_WINDOWS_QT_VERSION, ALARMES_WINDOWS_MARIADB_VERSION
# and ALARMES_WINDOWS_CACHE.
alarmes_windows_cache_for() {
    ALARMES_WINDOWS_QT_VERSION=$(alarmes_source_version qtbase-opensource-src)
    ALARMES_WINDOWS_MARIADB_VERSION=$1
    local gcc key
    gcc=$($ALARMES_WINDOWS_HOST-g++-posix -dumpfullversion)
    key="qt$ALARMES_WINDOWS_QT_VERSION-mariadb$ALARMES_WINDOWS_MARIADB_VERSION-gcc$gcc-r$ALARMES_WINDOWS_RECIPE"
    key=$(printf '%s' "$key" | tr -c 'A-Za-z0-9.+_-' '_')
    ALARMES_WINDOWS_CACHE=${ALARMES_WINDOWS_CACHE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/alarmes}/windows-$key
    export ALARMES_WINDOWS_QT_VERSION ALARMES_WINDOWS_MARIADB_VERSION ALARMES_WINDOWS_CACHE
}

# The tool chain of the newest version of mariadb that the archive lists,
# made or not. An older version's tool chain is never taken in its place:
# scripts/windows/toolchain then fetches the sources (falling back to an
# older version only when the archive's mirror lacks the newest's files)
# and says that it builds for other versions than the cached ones.
alarmes_windows_cache() {
    alarmes_windows_cache_for "$(alarmes_source_versions mariadb | head -1)"
}

# alarmes_wine_start PREFIX: a private Wine prefix (made when missing), its
# server kept running until alarmes_wine_stop. Wine passes a Unix variable
# named WINE<name> to Windows programs as <name>, and no QT_* variable.
alarmes_wine_start() {
    export WINEPREFIX=$1 WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
    # No .NET nor HTML engine to offer to download.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    mkdir -p "$WINEPREFIX"
    # A persistent server, started apart with its output closed, and Wine's
    # own services (explorer, services, plug and play) started here too:
    # started by the first test program, they would keep ctest's pipes open
    # until they end. alarmes_wine_stop ends them all.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wineboot -i </dev/null >"$WINEPREFIX.wineboot.log" 2>&1 || {
        cat "$WINEPREFIX.wineboot.log" >&2
        return 1
    }
    # Wine's own Tahoma, else the widgets are laid out with a fallback font
    # three times too tall.
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp -f /usr/share/wine/fonts/tahoma*.ttf "$fonts/"
}

alarmes_wine_stop() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
