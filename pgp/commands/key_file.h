#pragma once
// Key files read by pgp itself rather than named to gpg: a key file on
// standard input (filter mode, -kaf and -kvf), and the keys of a key file
// one by one, as +interactive asks about each before it is added.
//
// A key file is a run of transferable keys, bare or in ASCII armour (every
// armour block of the file in turn): each key is its public or secret key
// packet with the packets that follow it, up to the next key packet.
// PGP 2.6's trust packets are left out: GnuPG keeps trust apart.

#include "commands/context.h"
#include "keystore/listing.h"

#include <string>
#include <vector>

namespace pgp {

// The keys of key file data, each as the packets gpg imports. Throws
// Failure(KeyringAddError) for data that holds no key.
std::vector<std::string> splitKeyFile(const std::string& data);

// The whole of a key file ("-": standard input), up to 16 MiB. Throws
// Failure(KeyringAddError) for a larger one or one that cannot be read.
std::string readKeyFile(const std::string& file);

// What gpg says of one key of a key file (splitKeyFile), without adding it.
Key describeKey(const Context& context, const std::string& keyPackets);

// -kvf, -kvcf, -kvvf: lists the keys of a key file read from standard input
// that match pattern, in PGP 2.6's listing format, without adding them.
void listKeyFileFromInput(const Context& context, const std::string& pattern, ListingKind kind);
// The same for the key file open on fd, named source in the listing.
void listKeyFile(const Context& context, int fd, const std::string& pattern, ListingKind kind,
                 const std::string& source = "standard input");

}  // namespace pgp
