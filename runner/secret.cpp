#include "secret.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>

namespace {

int holders = 0;
int savedDumpable = 1;
rlimit savedCore{};

}  // namespace

SecretHeld::SecretHeld() {
  if (holders++ > 0) return;
  savedDumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  ::getrlimit(RLIMIT_CORE, &savedCore);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, savedCore.rlim_max};
  ::setrlimit(RLIMIT_CORE, &none);
}

SecretHeld::~SecretHeld() {
  if (--holders > 0) return;
  ::setrlimit(RLIMIT_CORE, &savedCore);
  ::prctl(PR_SET_DUMPABLE, savedDumpable < 0 ? 1 : savedDumpable, 0, 0, 0);
}

void WipeText(std::string& text) {
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}
