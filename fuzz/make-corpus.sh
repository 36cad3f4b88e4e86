#!/usr/bin/env bash
# Writes the starting corpora of the fuzz targets into fuzz/corpus/: key listings
# that the real pgp prints for keys made here with gpg, gpg's colon listings
# of them, messages gpg writes (signed, compressed each way, armoured,
# clear-signed, encrypted), settings files as velk30 writes them, and the
# batch lines and PGP command lines velk30 composes.
# Usage: fuzz/make-corpus.sh [BUILD]   (BUILD holds bin/pgp; default build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pgp=$(cd "${1:-$here/../build}" && pwd)/bin/pgp
out=$here/corpus
scratch=$(mktemp -d)
trap 'gpgconf --homedir "$scratch/gnupg" --kill all 2>/dev/null || true; rm -rf "$scratch"' EXIT

export GNUPGHOME=$scratch/gnupg PGPPATH=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
g() { gpg --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }
g --quick-gen-key 'Alice Example <alice@example.org>' rsa1024 sign,cert never
g --quick-add-key "$(g --with-colons --list-keys alice@example.org | awk -F: '/^fpr/{print $10; exit}')" rsa1024 encr never
g --quick-gen-key 'Bob "the builder" Smith <bob@example.org>' ed25519 default never
g --quick-gen-key 'Zoë Ünal <zoe@example.org>' rsa2048 default never
g --quick-add-uid alice@example.org 'Alice at work <alice@work.example>'
g --default-key bob@example.org --quick-sign-key "$(g --with-colons --list-keys alice@example.org | awk -F: '/^fpr/{print $10; exit}')"

rm -rf "$out"
mkdir -p "$out"/{keylisting,keyid,pgp_colon_listing,pgp_keybox,pgp_packets,pgp_command_line,profile,dosbat_line,batchquote}

# Key listings as pgp prints them, as the refresh writes them and with CR LF.
n=0
for switch in -kv -kvc -kc; do
  n=$((n + 1))
  "$pgp" $switch > "$out/keylisting/listing$n.tab"
  sed 's/$/\r/' "$out/keylisting/listing$n.tab" > "$out/keylisting/listing$n-crlf.tab"
done
{ echo '@TBL(pgpkeys.tab) @DLM(   ) @INIT(3) @DISPLAY(2,4,5,6) @3D4'; cat "$out/keylisting/listing1.tab"; } \
  > "$out/keylisting/attributes.tab"
# Picker rows: words 2, 4, 5 and 6 of each line.
awk '{ print $2, $4, $5, $6 }' "$out/keylisting/listing1.tab" | while read -r row; do
  n=$((n + 1))
  printf '%s' "$row" > "$out/keyid/row$n"
done
printf '1024/1A,B2C3D4 Alice' > "$out/keyid/comma"
printf '//1A2B3C4D' > "$out/keyid/slashes"

# gpg's colon listings, each after a pattern line.
n=0
for pattern in '' alice 0x1A2B zo; do
  for mode in --list-keys --check-sigs; do
    n=$((n + 1))
    { echo "$pattern"; g --with-colons --fixed-list-mode $mode; } > "$out/pgp_colon_listing/colons$n"
  done
done

# The key store itself, each after a pattern line.
for pattern in alice 0x1A2B zo; do
  { echo "$pattern"; cat "$GNUPGHOME/pubring.kbx"; } > "$out/pgp_keybox/$pattern"
done

# Messages as gpg writes them.
printf 'Attack at dawn.\r\nBring the map.\n' > "$scratch/note.txt"
p=$out/pgp_packets
g -u alice@example.org -o "$p/signed-zip.pgp" --compress-algo zip -s "$scratch/note.txt"
g -u alice@example.org -o "$p/signed-zlib.pgp" --compress-algo zlib -s "$scratch/note.txt"
g -u alice@example.org -o "$p/signed-bzip2.pgp" --compress-algo bzip2 -s "$scratch/note.txt"
g -u bob@example.org -o "$p/signed-text.pgp" --compress-algo none --textmode -s "$scratch/note.txt"
g -u alice@example.org -o "$p/signed.asc" -a -s "$scratch/note.txt"
g -u alice@example.org -o "$p/clearsigned.asc" --clearsign "$scratch/note.txt"
g -u alice@example.org -o "$p/detached.sig" -b "$scratch/note.txt"
g -o "$p/literal.pgp" --compress-algo none --store "$scratch/note.txt"
g -r alice@example.org --trust-model always -o "$p/encrypted.pgp" -e "$scratch/note.txt"
g -r alice@example.org --trust-model always -u bob@example.org -o "$scratch/both.pgp" -se "$scratch/note.txt"
g -o "$p/unwrapped.pgp" --unwrap -d "$scratch/both.pgp"

# Command lines velk30 composes, arguments separated by zero bytes.
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" | tr '|' '\0' > "$out/pgp_command_line/line$n"
done <<'LINES'
-esta|+armor_version=2.6.2|/home/ann/my note.txt|recipient1|-u|myself
-es|+keepbinary=on|+verbose=2|+showpass=on|+armor_version=2.3a|+version_byte=3|note.txt|0x1A2B3C
-cw|+batchmode|/home/ann/Zoë's plan.txt
-sta|note.txt|-u|Alice Example
-kv|alice
-kvc
-kxa|0x1A2B3C|keys.asc
-ks|bob|-u|alice
-kr|0x1A2B3C
-dp|note.txt.pgp
-kg
-o|out.pgp|-ez|secret|note.txt|bob
-h
LINES

# Settings files as velk30 writes them: section, key and value to write
# (each ended by a backslash and one more byte), then the file.
ini=$'[OPERATIONS]\nVersionByte=0\nArmorVersion=3\nASCIIArmor=1\nWipe=0\nTextMode=1\nKeepBinary=0\nVerbose=0\nShowpass=0\nDetachSigFile=0\nEyesOnly=0\nSigIntact=0\nDebugStatus=0\nKeepFile=0\nLaunchPath=/usr/bin\nLaunchProg=gedit\nPGPPath=0\n'
printf 'OPERATIONS\\xArmorVersion\\x4\\x%s' "$ini" > "$out/profile/armor"
printf 'OPERATIONS\\xLaunchPath\\x/home/ann/my tools\\x%s' "$ini" > "$out/profile/launch"
printf 'Operations\\xNewKey\\xvalue\\x; kept comment\r\n[other]\r\nkey = "quoted"\r\n\r\n[OPERATIONS]\r\nPGPPath=/home/ann/.gnupg\r\n' > "$out/profile/crlf"
printf 'NEW\\xKey\\x100%%\\x%s' "$ini" > "$out/profile/newsection"

# Batch lines velk30 writes, each with no variables and no arguments.
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s\0\0' "$line" > "$out/dosbat_line/line$n"
done <<'LINES'
 @ECHO OFF
 SET PGPPATH=/home/ann/pgp 100%%
 SET PATH=%PATH%;/home/ann/pgp
 PGP.EXE -esta +armor_version=2.6.2 "/home/ann/my note.txt" recipient1 -u myself
 PGP.EXE -kv   | more
 PGP.EXE -kv > pgpkeys.tab
 PGP.EXE -es "Tom & Jerry.txt" "a"^""b" "100%%"
 PAUSE
 del tavrin$$.tmp
 PGP.EXE -c %1 < input.txt >> log.txt
LINES
printf ' PGP.EXE %%PGPPATH%%/file %%1\0PGPPATH\\x/home/ann\\x\1\1' > "$out/dosbat_line/variables"

# Runner texts: PGP's directory, file argument, user-ID text, choices.
printf '/home/ann/pgp\\x/home/ann/my note.txt\\x0x1A2B3C -u myself\\x\0' > "$out/batchquote/plain"
printf '/home/ann/100%% pgp\\x/tmp/Tom & Jerry "x".txt\\x"Bob Smith" <bob@example.org>\\x\1' > "$out/batchquote/hostile"
printf '/home/ann\\x\\x0x1A2B3C\\x\3' > "$out/batchquote/nofile"
echo "corpora written to $out"
