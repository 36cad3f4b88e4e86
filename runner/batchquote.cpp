#include "batchquote.h"

namespace {

bool NeedsQuotes(const std::string& word) {
  return word.find_first_of(" \t\"|<>&^%") != std::string::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string EscapeBatchPercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string AsFileArgument(const std::string& name) {
  if (!name.empty() && (name.front() == '-' || name.front() == '+')) return "./" + name;
  return name;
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
    if (IsBlank(text[i])) {
      out += text[i++];
      continue;
    }
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsBlank(text[i])); ++i) {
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

std::string WhyArgumentNotCarried(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "holds a NUL byte";
  if (text.find_first_of("\r\n") != std::string::npos) return "holds a line break";
  return std::string();
}

std::string WhyWordsNotCarried(const std::string& text) {
  if (const std::string why = WhyArgumentNotCarried(text); !why.empty()) return why;
  bool grouping = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const bool startsWord = i == 0 || IsBlank(text[i - 1]);
    const bool endsWord = i + 1 == text.size() || IsBlank(text[i + 1]);
    if (!grouping && startsWord) {
      grouping = true;
    } else if (grouping && endsWord) {
      grouping = false;
    } else {
      return "holds a double quote inside a word";
    }
  }
  if (grouping) return "holds a double quote that is never closed";
  return std::string();
}

std::optional<std::string> OneWordOf(const std::string& name) {
  if (name.find('"') != std::string::npos) return std::nullopt;
  if (name.find_first_of(" \t") == std::string::npos) return name;
  return '"' + name + '"';
}
