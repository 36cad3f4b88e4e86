#!/usr/bin/env bash
# Installs the build given as $1 into a scratch folder whose name holds a
# blank and a non-ASCII letter, and checks what a desktop and a user meet:
# the desktop entry, the AppStream metadata, the icons, the manual pages,
# and the installed programs, started through bin/, finding their
# libraries and companions in their own folder and nowhere in the build.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$scratch/inst allé"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }

# ---- What the desktop reads ---------------------------------------------------
entry="$prefix/share/applications/org.tavrin.velk30.desktop"
[ -f "$entry" ] || fail "no desktop entry"
report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $report"
if grep -Eq 'error|warning' <<<"$report"; then fail "desktop-file-validate: $report"; fi
grep -qx 'Exec=velk30 %f' "$entry" || fail "the entry does not hand velk30 a file"
grep -qx 'Icon=velk30' "$entry" || fail "the entry names another icon"
# "Open with" offers velk30 for any file: it encrypts every kind.
for type in application/pgp-encrypted text/plain application/octet-stream; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "the entry does not take $type"
done

metainfo="$prefix/share/metainfo/org.tavrin.velk30.metainfo.xml"
report="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || fail "appstreamcli: $report"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the metadata"

for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/velk30.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # The PNG header holds width and height as 4-byte big-endian numbers.
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "icon $size is ${width}x$height"
done

# A manual page as man shows it, in a locale every machine has.
render() { LC_ALL=C.UTF-8 MANWIDTH=100 man "$@"; }
for page in velk30 pgp dosbat; do
  file="$prefix/share/man/man1/$page.1"
  text="$(render --warnings -l "$file" 2>"$scratch/man.err")" || fail "man -l $page.1"
  [ ! -s "$scratch/man.err" ] || fail "man -l $page.1 warns: $(cat "$scratch/man.err")"
  grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME"
done
grep -q 'pgp -es textfile her_userid' <<<"$(render -l "$prefix/share/man/man1/pgp.1")" ||
  fail "pgp.1 lacks the usage text"
grep -q 'Bad command or file name' <<<"$(render -l "$prefix/share/man/man1/dosbat.1")" ||
  fail "dosbat.1 lacks the README's text"
grep -q 'TAVRIN30.INI' <<<"$(render -l "$prefix/share/man/man1/velk30.1")" ||
  fail "velk30.1 does not name the settings file"
for page in velk30 pgp dosbat; do
  if grep -q '`' <<<"$(render -l "$prefix/share/man/man1/$page.1")"; then
    fail "$page.1 shows Markdown's backticks: $(render -l "$prefix/share/man/man1/$page.1" |
      grep '`' | head -3)"
  fi
done

# ---- The installed programs ---------------------------------------------------
export PATH=/usr/bin:/bin  # nothing of the build on the way
for file in velk30 dosbat winhelp libbwcc.so libwinctl.so libvelk30_wndclass.so; do
  paths="$(readelf -d "$prefix/lib/velk30/$file" | grep -E 'RUNPATH|RPATH' || true)"
  grep -q 'Library runpath: \[\$ORIGIN\]$' <<<"$paths" || fail "$file's search path: $paths"
done
# pgp loads no library at all.
readelf -d "$prefix/lib/velk30/pgp" | grep -qE 'NEEDED|RUNPATH|RPATH' && fail "pgp loads libraries"

work="$scratch/work ü"
mkdir -p "$work" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export GNUPGHOME="$scratch/gnupg"
mkdir -m 700 "$GNUPGHOME"

# dosbat, started through bin/, runs velk30's own pgp from its folder.
printf ' @ECHO OFF\r\n PGP.EXE -h > usage.txt\r\n' >"$work/job.bat"
(cd "$work" && "$prefix/bin/dosbat" job.bat) || fail "the installed dosbat failed"
grep -q 'Usage summary' "$work/usage.txt" || fail "dosbat did not run the installed pgp"

# velk30 starts, loads its control libraries from its own folder, and a
# second start with a file hands it over and ends.
: >"$work/pgpkeys.tab"
(cd "$work" && exec "$prefix/bin/velk30") &
velk30=$!
pids+=("$velk30")
loaded=""
for _ in $(seq 300); do
  kill -0 "$velk30" 2>/dev/null || fail "the installed velk30 ended"
  maps="$(cat "/proc/$velk30/maps" 2>/dev/null || true)"
  loaded=yes
  for library in libbwcc.so libwinctl.so libvelk30_wndclass.so; do
    grep -qF "$prefix/lib/velk30/$library" <<<"$maps" || loaded=""
  done
  [ -n "$loaded" ] && break
  sleep 0.1
done
[ -n "$loaded" ] || fail "the installed velk30 did not load its libraries from $prefix/lib/velk30"
if grep -qF -- "$build" "/proc/$velk30/maps"; then fail "velk30 loaded a file of the build"; fi

echo "a letter" >"$work/letter to Jürgen.txt"
(cd "$work" && timeout 60 "$prefix/bin/velk30" "letter to Jürgen.txt") ||
  fail "a second start with a file did not hand it over (status $?)"
kill -0 "$velk30" 2>/dev/null || fail "the first velk30 ended"
echo "installed into $prefix: entry, metadata, icons, manual pages and programs check out"
