# The environment of every Wine run of the Windows build, sourced by its scripts: where Wine and the prefix are, the
# DLL path (the Qt of the build, the MinGW runtime), no debug chatter, no Mono or Gecko install prompt.
: "${TALVEN_WINDOWS_QT:=/opt/talven-windows/qt6-mingw}"
: "${TALVEN_WINE_PREFIX:?the Wine prefix of the Windows build (TALVEN_WINE_PREFIX) is not set}"
export TALVEN_WINE=/usr/lib/wine/wine64
export TALVEN_WINESERVER=/usr/lib/wine/wineserver64
# Wine takes only an absolute prefix.
export WINEPREFIX=$(realpath -m "$TALVEN_WINE_PREFIX")
export WINEDEBUG=${TALVEN_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:${TALVEN_WINDOWS_QT//\//\\}\\bin;Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\12-posix;Z:\\usr\\x86_64-w64-mingw32\\lib"
# The offscreen platform draws with the fonts of this folder; without it every glyph is a box.
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
