#pragma once
// PGP 2.6's key ring files, kept in PGPPATH for the programs that read them
// (mail programs' key menus, such as mutt's mutt_pgpring): "pubring.pgp"
// holds every public key gpg holds, with PGP 2.6's trust packets saying how
// far each user ID is certified (its validity) and which keys are disabled;
// "secring.pgp" holds, for each key with a secret part, the same key as a
// secret key packet without its secret part (GnuPG's "gnu-dummy" stub) and
// its user IDs: what a reader needs to list and choose your own keys, and
// nothing that could sign or decrypt. No secret key material is read for
// them: they are made from gpg's public export.
//
// They are brought up to date at the end of every pgp run in which gpg's
// key store, its trust database or its secret keys changed since they were
// written, by pgp or by gpg directly. Each file is written whole under a
// scratch name and renamed into place. A "pubring.pgp" or "secring.pgp"
// that pgp did not make (one of PGP 2.6 itself) is never overwritten:
// pgp's begin with a marker packet, which PGP 2.6's never hold.

#include <string>

namespace pgp {

// Brings the ring files of directory dir (gpg's home, PGPPATH) up to date;
// a failure leaves the files as they were and is not pgp's result: it is
// only said, on standard error.
void keepRingFilesCurrent(const std::string& dir);

// Whether path is a ring file pgp made (it begins with the marker packet).
bool isKeptRingFile(const std::string& path);

// The packets of a key ring file as PGP 2.6 wrote them, from gpg's binary
// export and its colon listings of public and secret keys; exposed for tests.
struct RingFiles {
  std::string pub, sec;
};
RingFiles makeRingFiles(const std::string& exported, const std::string& publicListing,
                        const std::string& secretListing);

}  // namespace pgp
