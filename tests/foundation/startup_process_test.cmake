# Starts the real velk30 in a directory without "pgpkeys.tab": it must write
# "update.bat" with exactly its two lines, start it, and keep running; the
# real pgp beside it lists an empty GnuPG home. A "pgp" lying in the working
# directory is never run.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/config ${WORK}/gnupg)
file(CHMOD ${WORK}/gnupg PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{GNUPGHOME} ${WORK}/gnupg)
unset(ENV{PGPPATH})
file(WRITE ${WORK}/pgp "#!/bin/sh\necho impostor\n")
file(CHMOD ${WORK}/pgp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND timeout -s TERM 4 ${VELK30} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE result)
if(NOT result EQUAL 124)
  message(FATAL_ERROR "velk30 did not keep running (exit ${result})")
endif()
file(READ ${WORK}/update.bat batch HEX)
file(WRITE ${WORK}/expected " @ECHO OFF\r\n PGP.EXE -kv > pgpkeys.tab \r\n")
file(READ ${WORK}/expected expected HEX)
if(NOT batch STREQUAL expected)
  message(FATAL_ERROR "update.bat holds ${batch}, expected ${expected}")
endif()
file(READ ${WORK}/pgpkeys.tab listing)
if(NOT listing MATCHES "Type bits/keyID    Date       User ID\n0 matching keys found.\n$")
  message(FATAL_ERROR "the refresh did not list the keyring: pgpkeys.tab holds '${listing}'")
endif()
