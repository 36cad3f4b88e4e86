#pragma once
#include <string>
namespace pgp {
// The short usage pgp prints for -h and when run without arguments.
std::string usageText();
// The key commands alone, for "pgp -k".
std::string keyUsageText();

}  // namespace pgp
