#include "usage.h"

namespace pgp {

std::string usageText() {
  return "Pretty Good Privacy(tm) 2.6 command line, carried out by GnuPG.\n"
         "\n"
         "Usage summary:\n"
         "To encrypt a plaintext file with recipient's public key, type:\n"
         "   pgp -e textfile her_userid [other userids]   (produces textfile.pgp)\n"
         "To sign a plaintext file with your secret key:\n"
         "   pgp -s textfile [-u your_userid]             (produces textfile.pgp)\n"
         "To sign a plaintext file with your secret key, and then encrypt it\n"
         "   with recipient's public key, producing a .pgp file:\n"
         "   pgp -es textfile her_userid [other userids] [-u your_userid]\n"
         "To encrypt with conventional encryption only:\n"
         "   pgp -c textfile\n"
         "To decrypt or check a signature for a ciphertext (.pgp) file:\n"
         "   pgp ciphertextfile [-o plaintextfile]\n"
         "To decrypt and keep the signature in a separate .sig file:\n"
         "   pgp -b ciphertextfile\n"
         "To produce output in ASCII for email, add the -a option to other options.\n"
         "To generate your own unique public/secret key pair:  pgp -kg\n"
         "Key management:  pgp -ka keyfile [keyring]      (add keys)\n"
         "                 pgp -kx[a] userid keyfile [keyring]  (extract a key)\n"
         "                 pgp -kv[c] [userid] [keyring]  (view keys [with fingerprints])\n"
         "                 pgp -kc [userid] [keyring]     (check signatures)\n"
         "                 pgp -ke userid [keyring]       (edit user ID or pass phrase)\n"
         "                 pgp -kr userid [keyring]       (remove a key, or one of its user IDs)\n"
         "                 pgp -ks her_userid [-u your_userid] [keyring]  (sign a key)\n"
         "                 pgp -krs userid [keyring]      (remove signatures)\n"
         "                 pgp -kd your_userid            (revoke your key, or disable a key)\n"
         "Other letters: -t text mode, -w wipe the plaintext after encryption\n"
         "(best effort on journalling, copy-on-write and flash storage), -m for your\n"
         "eyes only, -b separate signature (also when decrypting), -p keep the original file name, "
         "-d keep the\n"
         "signature when decrypting, -o outfile, -u userid, -z \"pass phrase\".\n"
         "Settings: +batchmode +force +verbose=0|1|2 +clearsig +armor +textmode\n"
         "+showpass +encrypttoself +keepbinary +armor_version=... +version_byte=...\n"
         "Environment: PGPPATH (GnuPG's home directory), PGPPASS, PGPPASSFD.\n";
}

}  // namespace pgp
