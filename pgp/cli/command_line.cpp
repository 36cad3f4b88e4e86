/*
 * Turns command-line words into an Invocation, and a single name with its value into a change of
 * Settings. Parser walks the words once from left to right, starting from the caller's base
 * settings, so a later setting overrides an earlier one. Option words go through cluster() and,
 * from a "k" on, keyCluster(); "+" words go to applySetting(), which the configuration file's
 * reader calls too. There findSetting() picks a row of a static table, and the row's function
 * converts the value and stores it. Bad input leaves as Failure(BadArgError), so no half-filled
 * Invocation is returned.
 */
#include "cli/command_line.h"

#include "base/failure.h"
#include "base/printable.h"
#include "common/ascii.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace pgp {
namespace {

std::string lower(std::string text) { return common::asciiLowered(std::move(text)); }

// A switch: "+name" alone is on, "+name=" with nothing after it is off.
bool parseBool(const std::string& name, const std::optional<std::string>& value) {
  if (!value) return true;
  const std::string v = lower(*value);
  if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
  if (v.empty() || v == "off" || v == "no" || v == "false" || v == "0") return false;
  throw Failure(BadArgError, "Bad value '" + *value + "' for setting '" + name + "' (on or off).");
}

// Text that is not all digits becomes -1, which lies below every low used here (the smallest is
// 0), so one range test refuses both kinds of bad value. For 1 to 8, "9" and "abc" fail alike.
int parseInt(const std::string& name, const std::string& value, int low, int high) {
  const bool digits =
      !value.empty() &&
      std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  // At most five digits reach std::stoi, so it cannot throw out_of_range. Leading zeros count:
  // "000001" is refused.
  const int number = digits && value.size() < 6 ? std::stoi(value) : -1;
  if (number < low || number > high)
    throw Failure(BadArgError, "Bad value '" + value + "' for setting '" + name + "' (" +
                                   std::to_string(low) + " to " + std::to_string(high) + ").");
  return number;
}

// value is nullopt for "+name" without "=".
using Apply = std::function<void(Settings&, const std::string& name,
                                 const std::optional<std::string>& value)>;

struct KnownSetting {
  const char* name;
  Apply apply;
};

// Only the pointer to the member is captured; the Settings object comes with each call, so one
// static table serves them all.
Apply boolean(bool Settings::*member) {
  return [member](Settings& s, const std::string& n, const std::optional<std::string>& v) {
    s.*member = parseBool(n, v);
  };
}

Apply text(std::string Settings::*member) {
  return [member](Settings& s, const std::string&, const std::optional<std::string>& v) {
    // "+myname" and "+myname=" both empty the string.
    s.*member = v.value_or("");
  };
}

// The armour's comment line: a control character in it (a line break, an
// ESC) would add header lines or drive the reader's terminal, so it is
// refused rather than passed on to gpg.
void comment(Settings& s, const std::string& n, const std::optional<std::string>& v) {
  if (v && hasControlCharacter(*v))
    throw Failure(BadArgError, "Bad value '" + printable(*v) + "' for setting '" + n +
                                   "' (a control character).");
  s.comment = v.value_or("");
}

// Settings of PGP's config.txt that have no meaning over GnuPG are accepted
// and ignored, so command lines and scripts written for PGP 2.6 keep working.
void ignored(Settings&, const std::string&, const std::optional<std::string>&) {}

// PGP 2.6's character sets, as GnuPG names them for its messages and the
// user IDs in them (--display-charset); the text of text-mode messages is
// converted by pgp itself (textCharset, printable.h), as GnuPG converts none.
void charset(Settings& s, const std::string& n, const std::optional<std::string>& v) {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"noconv", ""},         {"latin1", "iso-8859-1"}, {"koi8", "koi8-r"},
      {"alt_codes", "cp866"}, {"cp850", "cp850"},       {"ascii", "us-ascii"}};
  // A missing value is looked up as "", which matches no row, so "+charset" alone is refused.
  const std::string value = lower(v.value_or(""));
  for (const auto& [pgpName, gnupgName] : names)
    if (value == pgpName) {
      // The two members must change together: "latin1" stores "iso-8859-1" here and "latin1" in
      // textCharset.
      s.displayCharset = gnupgName;
      s.textCharset = value;
      return;
    }
  throw Failure(BadArgError, "Bad value '" + printable(v.value_or("")) + "' for setting '" + n +
                                 "' (noconv, latin1, koi8, alt_codes, cp850 or ascii).");
}

Apply number(int Settings::*member, int low, int high) {
  return
      [member, low, high](Settings& s, const std::string& n, const std::optional<std::string>& v) {
        // A missing value becomes "", which parseInt() refuses: a number has no default to switch
        // on.
        s.*member = parseInt(n, v.value_or(""), low, high);
      };
}

void verbosity(Settings& s, const std::string& n, const std::optional<std::string>& v) {
  // "+verbose" gives 2, "+verbose=" gives 0 and "+verbose=3" gives 3; "+verbose=4" throws.
  s.verbose = !v ? 2 : v->empty() ? 0 : parseInt(n, *v, 0, 3);
}

// Names must be lower case, as findSetting() gets a lowered name. Order matters where one name
// begins others: "armor" has to stand before "armorlines" and "armor_version", or the two longer
// ones would make "+armor" ambiguous before its exact row is reached. A new row can also make a
// prefix ambiguous that was unique.
const std::vector<KnownSetting>& knownSettings() {
  static const std::vector<KnownSetting> table = {
      {"agentcache", boolean(&Settings::agentCache)},
      {"armor", boolean(&Settings::armor)},
      {"armorlines", ignored},
      {"armor_version", text(&Settings::armorVersion)},
      {"bakring", ignored},
      {"batchmode", boolean(&Settings::batchMode)},
      {"cert_depth", number(&Settings::certDepth, 1, 8)},
      {"charset", charset},
      {"clearsig", boolean(&Settings::clearSig)},
      {"comment", comment},
      {"completes_needed", number(&Settings::completesNeeded, 1, 255)},
      {"compress", boolean(&Settings::compress)},
      {"encrypttoself", boolean(&Settings::encryptToSelf)},
      {"force", boolean(&Settings::force)},
      {"interactive", boolean(&Settings::interactive)},
      {"keepbinary", boolean(&Settings::keepBinary)},
      {"language", ignored},
      {"marginals_needed", number(&Settings::marginalsNeeded, 1, 255)},
      {"myname", text(&Settings::myName)},
      {"nomanual", ignored},
      {"pager", text(&Settings::pager)},
      {"pkcs_compat", ignored},
      {"pubring", text(&Settings::pubRing)},
      {"randseed", ignored},
      {"secring", text(&Settings::secRing)},
      {"showpass", boolean(&Settings::showPass)},
      {"textmode", boolean(&Settings::textMode)},
      {"tmp", ignored},
      {"tzfix", ignored},
      {"verbose", verbosity},
      {"version_byte", text(&Settings::versionByte)},
  };
  return table;
}

// An exact name wins at once; otherwise exactly one row may begin with the given text. "+bat"
// finds "batchmode", while "+ba" also fits "bakring" and throws.
const KnownSetting& findSetting(const std::string& name) {
  const KnownSetting* found = nullptr;
  for (const KnownSetting& setting : knownSettings()) {
    const std::string candidate = setting.name;
    if (candidate == name) return setting;
    if (candidate.compare(0, name.size(), name) == 0) {
      if (found) throw Failure(BadArgError, "Ambiguous setting '+" + name + "'.");
      found = &setting;
    }
  }
  if (!found || name.empty()) throw Failure(BadArgError, "Unknown setting '+" + name + "'.");
  return *found;
}

// Good for one run(), since the results gather in result_. args_ refers to the caller's vector,
// which must outlive the parser. index_ is a member so that value() can step past a word it has
// used up.
class Parser {
 public:
  Parser(const std::vector<std::string>& args, const Settings& base) : args_(args) {
    result_.settings = base;
  }

  Invocation run() {
    bool optionsEnded = false;
    // A lone "-" or "+" is too short for an option and stays an argument.
    for (index_ = 0; index_ < args_.size(); ++index_) {
      const std::string& arg = args_[index_];
      if (optionsEnded)
        result_.arguments.push_back(arg);
      else if (arg == "--")
        optionsEnded = true;
      else if (arg.size() > 1 && arg[0] == '-')
        cluster(arg);
      else if (arg.size() > 1 && arg[0] == '+')
        applySetting(result_.settings, arg.substr(1));
      else
        result_.arguments.push_back(arg);
    }
    return result_;
  }

 private:
  // The value of -o, -u or -z: the rest of the cluster, else the next argument.
  std::string value(const std::string& arg, size_t& pos, char letter) {
    std::string rest = arg.substr(pos + 1);
    // Moving pos to the end stops the loop in cluster(): "-eoOut" sets encrypt and the output
    // "Out", and no letter of "Out" is read as an option.
    pos = arg.size();
    if (!rest.empty()) return rest;
    if (index_ + 1 >= args_.size())
      throw Failure(BadArgError, std::string("Option -") + letter + " needs a value.");
    // The next word is taken whatever it looks like, even "--" or "+x". Stepping index_ keeps
    // run() from reading it a second time.
    return args_[++index_];
  }

  void cluster(const std::string& arg) {
    for (size_t pos = 1; pos < arg.size(); ++pos) {
      // Only the letter is lowered, so an attached value keeps its case.
      const char letter = common::asciiLower(arg[pos]);
      switch (letter) {
        case 'a': result_.settings.armor = result_.armorLetter = true; break;
        case 'b': result_.detached = true; break;
        case 'c': result_.conventional = true; break;
        case 'd': result_.keepSignature = true; break;
        case 'e': result_.encrypt = true; break;
        case 'f': result_.filter = true; break;
        case 'h': result_.help = true; break;
        case 'm': result_.eyesOnly = true; break;
        case 'p': result_.preserveName = true; break;
        case 's': result_.sign = true; break;
        case 't': result_.settings.textMode = true; break;
        case 'w': result_.wipe = true; break;
        case 'o': result_.output = value(arg, pos, letter); break;
        case 'u': result_.localUser = value(arg, pos, letter); break;
        case 'z': {
          std::string phrase = value(arg, pos, letter);
          // Both pointers share one vector. The result's pointer is to const, so the parser keeps
          // a writable one; without any -z, passPhrases stays null.
          if (!phrases_)
            result_.passPhrases = phrases_ = std::make_shared<std::vector<SecretString>>();
          phrases_->emplace_back(phrase);
          // The phrase now has its own SecretString, so this plain copy is overwritten before it
          // is freed.
          SecretString::wipe(phrase.data(), phrase.size());
          break;
        }
        // The rest of the word belongs to the key command, hence the return. Letters before the
        // "k" have already taken effect: "-fkv" is filter mode with -kv.
        case 'k': keyCluster(lower(arg.substr(pos + 1))); return;
        default:
          throw Failure(BadArgError, "Unknown option '-" + std::string(1, arg[pos]) +
                                         "'.  For a usage summary, type:  pgp -h");
      }
    }
  }

  // Takes what follows the "k", already lowered: "vc" gives the command 'v' with the modifier "c".
  // Which modifiers a command understands is not checked here, except that "a" goes only with "x".
  void keyCluster(const std::string& rest) {
    static const std::string commands = "gaxvcersd";
    if (rest.empty()) {
      result_.keyHelp = true;
      return;
    }
    if (commands.find(rest[0]) == std::string::npos)
      throw Failure(BadArgError,
                    "Unknown key command '-k" + rest + "'.  For a usage summary, type:  pgp -h");
    result_.keyCommand = rest[0];
    for (char modifier : rest.substr(1)) {
      // This sets the armor setting but not armorLetter, which stands for -a itself.
      if (modifier == 'a' && rest[0] == 'x')
        result_.settings.armor = true;
      else if (modifier == 'f')  // filter mode, as "-kx -f" says it
        result_.filter = true;
      else if (std::string("cvs").find(modifier) != std::string::npos)
        result_.keyModifiers += modifier;
      else
        throw Failure(BadArgError,
                      "Unknown key command '-k" + rest + "'.  For a usage summary, type:  pgp -h");
    }
  }

  const std::vector<std::string>& args_;
  size_t index_ = 0;
  Invocation result_;
  std::shared_ptr<std::vector<SecretString>> phrases_;  // result_.passPhrases, filled in
};

}  // namespace

void applySetting(Settings& settings, const std::string& text) {
  const size_t equals = text.find('=');
  // Only the first "=" divides, so "comment=a=b" has the value "a=b". Without one, substr() takes
  // the whole text as the name.
  const std::string name = lower(text.substr(0, equals));
  const std::optional<std::string> value =
      equals == std::string::npos ? std::nullopt : std::optional(text.substr(equals + 1));
  const KnownSetting& setting = findSetting(name);
  // The table's full name is passed on, not the prefix typed: "+cert=9" is reported as a bad value
  // for 'cert_depth'.
  setting.apply(settings, setting.name, value);
}

Invocation parseCommandLine(const std::vector<std::string>& args, const Settings& base) {
  return Parser(args, base).run();
}

}  // namespace pgp
