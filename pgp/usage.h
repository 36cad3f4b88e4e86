#pragma once
#include <string>
namespace pgp {
// The short usage pgp prints for -h and when run without arguments.
std::string usageText();
}  // namespace pgp
