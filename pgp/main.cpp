// pgp: PGP 2.6's command line, carried out by GnuPG.

#include "commands.h"
#include "failure.h"
#include "usage.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv)
{
    using namespace pgp;
    try {
        const Invocation invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (argc < 2 || invocation.help) {
            std::fputs(usageText().c_str(), stdout);
            return ExitOk;
        }
        const Context context(invocation);
        if (invocation.keyCommand)
            keyCommand(context);
        else if (invocation.encrypt || invocation.sign || invocation.conventional)
            encryptOrSign(context);
        else
            decryptOrVerify(context);
        return ExitOk;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return failure.code();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Out of memory.\n");
        return OutOfMem;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pgp: %s\n", error.what());
        return InvalidFileError;
    }
}
