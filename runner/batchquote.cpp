#include "batchquote.h"

namespace {

bool NeedsQuotes(const std::string& word) {
  return word.find_first_of(" \t\"|<>&^%") != std::string::npos;
}

}  // namespace

std::string EscapeBatchPercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string QuoteBatchArgument(const std::string& text) {
  if (!NeedsQuotes(text)) return text;
  std::string out = "\"";
  for (char c : EscapeBatchPercent(text))
    out += c == '"' ? std::string("\"^\"\"") : std::string(1, c);
  return out + "\"";
}

std::string QuoteBatchWords(const std::string& text) {
  // Blanks between words are kept as they stand, so a text that needs no
  // quoting reaches the batch unchanged.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      out += text[i++];
      continue;
    }
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        word += text[i];
      }
    }
    out += word.empty() ? std::string("\"\"") : QuoteBatchArgument(word);
  }
  return out;
}
