#!/usr/bin/env bash
# The Debian package made from this build tree: its file list, lintian's
# verdict (no errors), the desktop entry and AppStream metadata, and the
# program run from a scratch root it was unpacked into (--version, --help and a
# headless batch run).  Exit 77 (skipped) where the packaging tools are missing.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1; src=$2
for tool in cpack dpkg-deb dpkg-shlibdeps fakeroot file; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
work=$(mktemp -d); trap 'pkill -P $$ 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The package, from the binaries this build made.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack did not make the package"; }
deb=$(ls "$work"/out/quorvale_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb was made"
version=$(grep -m1 -oE 'project\(Quorvale VERSION [0-9.]+' "$src/CMakeLists.txt" | awk '{print $3}')
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqscintilla2-qt6 libtidy libcurl4; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
# Each package named once, and every library dependency with its version.
dups=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ (|]+).*/\1/' | sort | uniq -d)
[ -z "$dups" ] || fail "Depends names $dups more than once: $depends"
# libcrypto is opened at run time (update signatures), so its package is named by hand, with a version.
grep -qE 'libssl3 \(>= 3' <<<"$depends" || fail "no versioned libssl3: $depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
for r in nodejs node-acorn php-cli opensp w3c-sgml-lib xdg-utils; do
  grep -qE "(^|, )$r(,|$| )" <<<"$recommends" || fail "$r is not recommended: $recommends"
done
# The libraries are private: no maintainer script runs ldconfig for them.
dpkg-deb -I "$deb" | grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(postinst|postrm|triggers)' &&
  fail "the package has maintainer scripts or triggers: $(dpkg-deb -I "$deb")"

# Every file where the desktop and the program look for it.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's,^\./,/,' >"$work/files"
for f in /usr/bin/quorvale /usr/lib/quorvale/zuzirerovoraV210-x64.so /usr/lib/quorvale/zuzirerovoraV210-x64-dialogs.so \
         /usr/lib/quorvale/libquorvale_browser.so /usr/share/quorvale/inserters/taginsertercfg.txt \
         /usr/share/quorvale/engine/jscheck.js /usr/share/quorvale/registry-default.db \
         /usr/share/applications/quorvale.desktop /usr/share/quorvale/quorvale.png \
         /usr/share/icons/hicolor/scalable/apps/quorvale.svg /usr/share/man/man1/quorvale.1.gz \
         /usr/share/metainfo/com.trinavel.Quorvale.metainfo.xml /usr/share/doc/quorvale/copyright \
         /usr/share/doc/quorvale/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
# The icon at every size the desktop asks for, each rendered at its size.
for size in 16 22 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/quorvale.png" "$work/files" || fail "no ${size} px icon"
done
if grep -vE '^/usr/(bin|lib/quorvale|share/(quorvale|applications|icons|man|metainfo|doc/quorvale))(/|$)|^/$|^/usr/$|^/usr/(lib|share|share/doc)/$' "$work/files"; then
  fail "the files above lie outside their places"
fi

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
  if grep -E '^[EW]:' "$work/lintian"; then fail "lintian reports errors or warnings"; fi
else
  echo "lintian not installed: its check is left out"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "the package does not unpack"
for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/quorvale.png"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "the ${size} px icon is $(file -b "$png")"
done
cmp -s "$root/usr/share/quorvale/quorvale.png" "$root/usr/share/icons/hicolor/48x48/apps/quorvale.png" ||
  fail "the program's own icon is not the 48 px icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/quorvale.desktop" || fail "the desktop entry is not valid"
fi
grep -q '^Keywords=.*HTML' "$root/usr/share/applications/quorvale.desktop" || fail "the desktop entry has no Keywords"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.trinavel.Quorvale.metainfo.xml" >"$work/as" 2>&1 ||
    { cat "$work/as"; fail "the AppStream metadata is not valid"; }
fi

# The unpacked program: no display, private folders.
export -n DISPLAY WAYLAND_DISPLAY
home="$work/home"; mkdir -p "$home/run" && chmod 700 "$home/run"
export XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/run" HOME="$home" QT_QPA_PLATFORM=offscreen QUORVALE_TEST_ANSWERS=2
program="$root/usr/bin/quorvale"
out=$(timeout 20 "$program" --version) || fail "--version failed"
[ "$out" = "Quorvale $version" ] || fail "--version printed: $out"
timeout 20 "$program" --help | grep -q -- '-b<digit>' || fail "--help does not list the batch option"
timeout 20 "$program" -h | grep -q -- '--version' || fail "-h does not list --version"

mkdir -p "$home/site"
printf '<!DOCTYPE html>\n<html lang="en"><head><title>t</title></head><body><p><b>x</p></body></html>\n' >"$home/site/p.html"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<pmqbatchwizardtargetlist version="8">\n<target flags="17" target="%s"/>\n</pmqbatchwizardtargetlist>\n' \
  "$home/site/p.html" >"$home/list.lst"
timeout 170 "$program" -b1 "$home/list.lst" >"$work/batch.log" 2>&1 &
batch=$!
for _ in $(seq 600); do ls "$home/run/quorvale/"handover-* >/dev/null 2>&1 && break; sleep 0.1; done
timeout 170 "$program" -Quit >/dev/null 2>&1
wait "$batch"; status=$?
[ "$status" -eq 0 ] || { cat "$work/batch.log"; fail "the headless batch run ended with $status"; }
# The batch report lies in the user's documents (the default report folder).
find "$home" -name '*.htm*' -newer "$home/list.lst" -not -path "$home/site/*" | grep -q . ||
  { cat "$work/batch.log"; fail "the headless batch run wrote no report"; }
echo "package test passed: $(basename "$deb")"
