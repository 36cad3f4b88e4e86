#pragma once
// Exit codes of pgp. They are PGP 2.6's (its exitPGP values), so scripts
// written for PGP 2.x read the same numbers here.
//
//  code  name                   when pgp ends with it
//  ----  ---------------------  ----------------------------------------------
//     0  ExitOk                 the command did what was asked
//     1  InvalidFileError       output cannot be written or would overwrite its
//                               input; gpg missing or failing in a way not
//                               listed below
//     2  FileNotFoundError      an input file (plaintext, ciphertext, signed
//                               text) does not exist or cannot be read
//     3  UnknownFileError       the input is not something pgp can process
//     4  NoBatch                a question or pass phrase would be needed but
//                               +batchmode is set or there is no terminal
//     5  BadArgError            unknown option, setting or command; missing or
//                               contradictory arguments
//     6  Interrupt              interrupted: SIGINT (Ctrl+C), SIGHUP (the console
//                               window closed), SIGTERM or SIGQUIT
//
// A question answered "no" ends the command with its own code, as PGP 2.6.2
// ended: 16 for -kr, 18 for -ks and -kd, 21 for an uncertified recipient key;
// a file not replaced ends encryption with 20, 21 or 22, decryption with 31
// or 32, -kx with 13.
//     7  OutOfMem               out of memory
//    10  KeygenError            -kg failed
//    11  NonexistKeyError       no key matches a user ID or key ID; the key file
//                               of -ka does not exist
//    12  KeyringAddError        -ka failed
//    13  KeyringExtractError    -kx failed
//    14  KeyringEditError       -ke failed
//    15  KeyringViewError       -kv/-kvc listing failed
//    16  KeyringRemoveError     -kr failed
//    17  KeyringCheckError      -kc failed
//    18  KeySignatureError      -ks or -kd failed
//    19  KeysigRemoveError      -krs failed
//    20  SignatureError         signing failed (secret key, pass phrase)
//    21  RsaEncrError           public-key encryption failed (recipient key)
//    22  EncrError              conventional encryption failed
//    23  CompressError          compression failed (not met here: gpg compresses,
//                               and its failures are those of the command)
//    30  SignatureCheckError    a signature is bad
//    31  RsaDecrError           public-key decryption failed (no secret key,
//                               bad pass phrase)
//    32  DecrError              conventional decryption failed (bad pass phrase)
//    33  DecompressError        the compressed data of a message is damaged, or
//                               compressed in an unknown way (-b on decryption)
namespace pgp {

enum ExitCode : int {
  ExitOk = 0,
  InvalidFileError = 1,
  FileNotFoundError = 2,
  UnknownFileError = 3,
  NoBatch = 4,
  BadArgError = 5,
  Interrupt = 6,
  OutOfMem = 7,
  KeygenError = 10,
  NonexistKeyError = 11,
  KeyringAddError = 12,
  KeyringExtractError = 13,
  KeyringEditError = 14,
  KeyringViewError = 15,
  KeyringRemoveError = 16,
  KeyringCheckError = 17,
  KeySignatureError = 18,
  KeysigRemoveError = 19,
  SignatureError = 20,
  RsaEncrError = 21,
  EncrError = 22,
  CompressError = 23,
  SignatureCheckError = 30,
  RsaDecrError = 31,
  DecrError = 32,
  DecompressError = 33,
};

}  // namespace pgp
