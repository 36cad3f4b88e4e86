#!/usr/bin/env bash
# Makes a GnuPG key box (pubring.kbx) of COUNT public keys, once: the tests
# and benchmarks of large key rings copy it into a GnuPG home of their own.
#
#   make-keyring.sh COUNT OUTPUT [JOBS]
#
# The keys ("Member N <memberN@ring.example>", ed25519, sign only, no pass
# phrase) are made by gpg in JOBS homes at once (6 by default), and the key
# blobs of their key boxes are put one after the other behind the first
# one's header blob: a key box is a header blob and then one blob per key,
# each blob carrying its own length and checksum. Importing the keys
# instead costs gpg some 40 seconds for 10,000 keys, making them in one
# home 45. An OUTPUT that exists is kept as it is.
set -euo pipefail
count=$1 output=$2 jobs=${3:-6}
[[ -s $output ]] && exit 0
work=$(mktemp -d "${TMPDIR:-/tmp}/make-keyring-XXXXXX")
cleanup() {
  for home in "$work"/home*; do
    [[ -d $home ]] && gpgconf --homedir "$home" --kill all 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
per=$(((count + jobs - 1) / jobs))
for ((job = 0; job < jobs; job++)); do
  first=$((job * per)) last=$(((job + 1) * per < count ? (job + 1) * per : count))
  ((first < last)) || continue
  (
    home=$work/home$job
    mkdir -m 700 "$home"
    for ((i = first; i < last; i++)); do
      printf 'Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nName-Real: Member %d\n' "$i"
      printf 'Name-Email: member%d@ring.example\nExpire-Date: 0\n%%no-protection\n%%commit\n' "$i"
    done >"$home/keys.params"
    gpg --homedir "$home" --batch --quiet --no-auto-check-trustdb \
      --generate-key "$home/keys.params" 2>"$home/errors" || { cat "$home/errors" >&2; exit 1; }
  ) &
done
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
((failed == 0)) || { echo "make-keyring: gpg could not make the keys" >&2; exit 1; }
python3 - "$output.part" "$count" "$work"/home*/pubring.kbx <<'PYTHON'
import struct, sys
out_name, count, boxes = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
keys = 0
with open(out_name, "wb") as out:
    for number, name in enumerate(boxes):
        data = open(name, "rb").read()
        at = 0
        while at < len(data):
            length, kind = struct.unpack(">IB", data[at:at + 5])
            if length < 5 or at + length > len(data):
                sys.exit("make-keyring: %s is cut short" % name)
            if kind == 2:
                keys += 1
            if kind == 2 or (kind == 1 and number == 0):
                out.write(data[at:at + length])
            at += length
if keys != count:
    sys.exit("make-keyring: %d keys made, not %d" % (keys, count))
PYTHON
mv "$output.part" "$output"
