// Private profile files with the semantics of the old API: sections and keys
// match without regard to case, missing entries give the default, values are
// cut to the reading capacity, and a write changes only the lines of the keys
// it writes (or adds them) and keeps every other byte of the file as it was:
// unknown keys, comments, other sections, blank lines, line ends.
//
// Files written or edited on other systems are read as their authors meant
// them. Where the old functions and a safe reading differ, this is decided:
//
// - Line ends: LF, CR LF, a lone CR (old Macintosh) and CR CR LF (a CR LF
//   file converted once more) each end a line; a file may mix them. Every
//   line keeps its own end when the file is written again; a line the
//   program adds takes the end of the file's first line (LF in a new file).
// - Blanks around section names, key names and values are space, tab,
//   vertical tab, form feed and the no-break space (UTF-8 C2 A0), so a name
//   typed in a word processor still matches. A value written with blanks at
//   either end, or enclosed in quotes, is written in double quotes so that it
//   reads back exactly; reading takes one pair of enclosing double or single
//   quotes off a value.
// - A line beginning with "[" is a section header even without its "]": the
//   name runs to the first "]" or to the end of the line (the author meant a
//   section; otherwise its keys would fall into the section above and a
//   write would add a second one). The line itself is kept as written.
// - Lines beginning with ";" or "#" are comments. The old functions know
//   only ";", and would take "#name=value" for a key named "#name"; no name
//   the program uses begins with "#", so treating it as a comment only keeps
//   such lines out of the way. There are no comments after a value: "a ; b"
//   is the value.
// - Encodings: bytes are taken as they are (UTF-8 or any other 8-bit text),
//   a UTF-8 byte order mark is kept. A file in UTF-16 with a byte order mark
//   (as Windows' Notepad writes "Unicode") is read, and written back in
//   UTF-16 of the same byte order with its mark; a value that is no valid
//   UTF-8 cannot go into it and is refused. Bytes of one encoding are never
//   added to a file in another.
// - A file holding a NUL byte (or U+0000), UTF-16 that does not decode, a
//   UTF-32 file, or one larger than 1 MiB is no settings file: reading it
//   gives the defaults and writing it is refused with a message, so it is
//   never damaged.
// - Names given by the program are taken without blanks around them. A write
//   is refused when a name could not be read back (a key holding "=", a line
//   break, or beginning with ";", "#" or "["; a section holding "]"), when a
//   value holds a line break or a NUL byte, and when the file would grow
//   beyond 1 MiB.
#include "win.h"

#include "common/ascii.h"
#include "platform/dos/dos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace {

// A settings file is a few hundred bytes; anything far larger is not one of
// ours and is neither read nor rewritten.
constexpr qint64 kMaxProfileBytes = 1 << 20;

const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kUtf8Bom = "\xEF\xBB\xBF";

// The length of the blank that `text` starts (or, with `atEnd`, ends) with.
std::size_t BlankAt(const std::string& text, std::size_t from, std::size_t to, bool atEnd) {
  if (from >= to) return 0;
  const char c = atEnd ? text[to - 1] : text[from];
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 1;
  if (to - from >= 2 && text.compare(atEnd ? to - 2 : from, 2, kNoBreakSpace) == 0) return 2;
  return 0;
}

std::string Trim(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (const std::size_t n = BlankAt(text, first, last, false)) first += n;
  while (const std::size_t n = BlankAt(text, first, last, true)) last -= n;
  return text.substr(first, last - first);
}

bool SameName(const std::string& a, const std::string& b) { return common::asciiEqualNoCase(a, b); }

std::optional<std::string> SectionName(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  return Trim(trimmed.substr(1, trimmed.find(']') - 1));
}

bool IsComment(const std::string& line) {
  const std::string trimmed = Trim(line);
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The key of a "key=value" line, or nothing for other lines.
std::optional<std::string> KeyOf(const std::string& line) {
  if (IsComment(line) || SectionName(line)) return std::nullopt;
  const auto equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, equals));
}

bool Quoted(const std::string& value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

std::string ValueOf(const std::string& line) {
  std::string value = Trim(line.substr(line.find('=') + 1));
  if (Quoted(value)) value = value.substr(1, value.size() - 2);
  return value;
}

// A value as it is written, so that ValueOf reads it back unchanged.
std::string ValueText(const std::string& value) {
  if (Trim(value) != value || Quoted(value)) return '"' + value + '"';
  return value;
}

enum class Encoding { Bytes, Utf8WithMark, Utf16LE, Utf16BE };

struct Line {
  std::string text;
  std::string end;  // "\n", "\r\n", "\r", "\r\r\n", or "" for a last line without one
};

struct ProfileText {
  Encoding encoding = Encoding::Bytes;
  std::vector<Line> lines;

  // The line end of lines the program adds.
  std::string NewLineEnd() const {
    for (const Line& line : lines)
      if (!line.end.empty()) return line.end;
    return "\n";
  }
};

// The file's text, or why it is no settings file.
struct Parsed {
  std::optional<ProfileText> text;
  QString problem;
};

bool HasUnpairedSurrogate(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    else if (text[i].isSurrogate())
      return true;
  }
  return false;
}

// The UTF-8 of a UTF-16 file's body, or nothing when it does not decode.
std::optional<std::string> FromUtf16(const QByteArray& body, Encoding encoding) {
  if (body.size() % 2 != 0) return std::nullopt;
  QStringDecoder decoder(
      encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decoder(body);
  if (decoder.hasError() || HasUnpairedSurrogate(text)) return std::nullopt;
  return text.toUtf8().toStdString();
}

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  Line line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      line.text += c;
      continue;
    }
    if (c == '\n') {
      line.end = "\n";
    } else if (text.compare(i, 3, "\r\r\n") == 0) {
      line.end = "\r\r\n";
    } else if (text.compare(i, 2, "\r\n") == 0) {
      line.end = "\r\n";
    } else {
      line.end = "\r";
    }
    i += line.end.size() - 1;
    lines.push_back(std::move(line));
    line = Line();
  }
  if (!line.text.empty()) lines.push_back(std::move(line));
  return lines;
}

Parsed Parse(const QByteArray& bytes, const QString& path) {
  ProfileText text;
  std::string body = bytes.toStdString();
  if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)) ||
      bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
    return {std::nullopt, QStringLiteral("%1 is in UTF-32, which velk30 cannot read").arg(path)};
  if (bytes.startsWith(QByteArray::fromStdString(kUtf8Bom))) {
    text.encoding = Encoding::Utf8WithMark;
    body.erase(0, kUtf8Bom.size());
  } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    text.encoding = bytes.startsWith("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
    const auto decoded = FromUtf16(bytes.mid(2), text.encoding);
    if (!decoded) return {std::nullopt, QStringLiteral("%1 is not valid UTF-16 text").arg(path)};
    body = *decoded;
  }
  if (body.find('\0') != std::string::npos)
    return {std::nullopt, QStringLiteral("%1 holds a NUL byte, so it is not a settings file "
                                         "velk30 can safely change")
                              .arg(path)};
  text.lines = SplitLines(body);
  return {std::move(text), QString()};
}

// Reads and parses the file; nothing when it is missing.
Parsed ReadProfileFile(const QString& path) {
  const QString unreadable = QStringLiteral("%1 cannot be read or is not a settings file");
  if (!QFileInfo(path).isFile()) return {std::nullopt, unreadable.arg(path)};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, unreadable.arg(path)};
  const QByteArray bytes = file.read(kMaxProfileBytes + 1);
  if (bytes.size() > kMaxProfileBytes)
    return {std::nullopt, QStringLiteral("%1 is larger than 1 MiB, so it is not a settings file "
                                         "velk30 can safely change")
                              .arg(path)};
  return Parse(bytes, path);
}

// What identifies one state of a file: any write changes its change time.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{}, changed{};
  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::optional<FileStamp> StampOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// Start-up reads every setting in turn: the file is parsed once and kept
// while it stays as it was. Nothing when the file does not exist.
std::optional<Parsed> ReadProfile(const QString& path) {
  struct Cached {
    QString path;
    FileStamp stamp;
    Parsed parsed;
  };
  static Cached cache;
  const auto stamp = StampOf(path);
  if (!stamp) return std::nullopt;
  if (cache.path != path || !(cache.stamp == *stamp)) cache = {path, *stamp, ReadProfileFile(path)};
  return cache.parsed;
}

// Index of the section's header line, if the section exists.
std::optional<size_t> FindSection(const ProfileText& text, const std::string& section) {
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const auto name = SectionName(text.lines[i].text);
    if (name && SameName(*name, section)) return i;
  }
  return std::nullopt;
}

// One past the last line of the section that starts at `header`.
size_t SectionEnd(const ProfileText& text, size_t header) {
  size_t end = header + 1;
  while (end < text.lines.size() && !SectionName(text.lines[end].text)) ++end;
  return end;
}

std::optional<size_t> FindKey(const ProfileText& text, size_t header, const std::string& key) {
  for (size_t i = header + 1; i < SectionEnd(text, header); ++i) {
    const auto name = KeyOf(text.lines[i].text);
    if (name && SameName(*name, key)) return i;
  }
  return std::nullopt;
}

// Inserts a line the program adds before index `at`; the line before it
// gets a line end if it was the last one without.
void InsertLine(ProfileText& text, size_t at, std::string line) {
  const std::string end = text.NewLineEnd();
  if (at > 0 && text.lines[at - 1].end.empty()) text.lines[at - 1].end = end;
  text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), {std::move(line), end});
}

void SetKey(ProfileText& text, const std::string& section, const std::string& key,
            const std::string& value) {
  const std::string entry = key + "=" + ValueText(value);
  const auto header = FindSection(text, section);
  if (!header) {
    if (!text.lines.empty() && !Trim(text.lines.back().text).empty())
      InsertLine(text, text.lines.size(), "");
    InsertLine(text, text.lines.size(), "[" + section + "]");
    InsertLine(text, text.lines.size(), entry);
    return;
  }
  if (const auto line = FindKey(text, *header, key)) {
    text.lines[*line].text = entry;
    return;
  }
  // After the section's last non-blank line, so blank separators stay between sections.
  size_t at = SectionEnd(text, *header);
  while (at > *header + 1 && Trim(text.lines[at - 1].text).empty()) --at;
  InsertLine(text, at, entry);
}

// The file's bytes in its own encoding, or nothing when the text cannot be
// put into it.
std::optional<QByteArray> Serialise(const ProfileText& text) {
  std::string body;
  for (const Line& line : text.lines) body += line.text + line.end;
  switch (text.encoding) {
    case Encoding::Bytes: return QByteArray::fromStdString(body);
    case Encoding::Utf8WithMark: return QByteArray::fromStdString(kUtf8Bom + body);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom);
      const QString decoded = decoder(QByteArray::fromStdString(body));
      if (decoder.hasError()) return std::nullopt;
      const bool little = text.encoding == Encoding::Utf16LE;
      QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
      return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder(decoded));
    }
  }
  return std::nullopt;
}

// Why the entry cannot be written so that it reads back, or empty.
QString UnwritableEntry(const std::string& section, const std::string& key,
                        const std::string& value) {
  const QString name = QString::fromStdString(key);
  if (section.empty() || section.find_first_of("]\r\n") != std::string::npos)
    return QStringLiteral("the section name \"%1\" cannot be stored")
        .arg(QString::fromStdString(section));
  if (key.empty() || key.find_first_of("=\r\n") != std::string::npos ||
      key.find_first_of(";#[") == 0)
    return QStringLiteral("the key name \"%1\" cannot be stored").arg(name);
  if (value.find_first_of("\r\n") != std::string::npos)
    return QStringLiteral("the value of %1 holds a line break").arg(name);
  if (value.find('\0') != std::string::npos)
    return QStringLiteral("the value of %1 holds a NUL byte").arg(name);
  return QString();
}

void SetError(std::string* error, const QString& text) {
  if (error) *error = text.toStdString();
}

}  // namespace

namespace win {

std::string ProfilePath(const std::string& file) {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  return (base + "/velk30/" + QString::fromStdString(file)).toStdString();
}

}  // namespace win

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t capacity,
                                    const std::string& file) {
  const auto parsed = ReadProfile(QString::fromStdString(win::ProfilePath(file)));
  std::string value = defaultValue;
  if (parsed && parsed->text) {
    const ProfileText& text = *parsed->text;
    if (const auto header = FindSection(text, Trim(section))) {
      if (const auto line = FindKey(text, *header, Trim(key)))
        value = ValueOf(text.lines[*line].text);
    }
  }
  return value.substr(0, capacity);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file,
                               std::string* error) {
  return WritePrivateProfileStrings(section, {{key, value}}, file, error);
}

bool WritePrivateProfileStrings(const std::string& section,
                                const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::string& file, std::string* error) {
  const QString path = QString::fromStdString(win::ProfilePath(file));
  const std::string sectionName = Trim(section);
  for (const auto& [key, value] : entries) {
    if (const QString why = UnwritableEntry(sectionName, Trim(key), value); !why.isEmpty()) {
      SetError(error, why);
      return false;
    }
  }
  ProfileText text;
  if (QFileInfo::exists(path)) {
    auto parsed = ReadProfile(path);
    if (!parsed || !parsed->text) {
      SetError(error,
               parsed ? parsed->problem
                      : QStringLiteral("%1 cannot be read or is not a settings file").arg(path));
      return false;
    }
    text = std::move(*parsed->text);
  }
  for (const auto& [key, value] : entries) SetKey(text, sectionName, Trim(key), value);

  const auto bytes = Serialise(text);
  if (!bytes) {
    SetError(error, QStringLiteral("%1 is in UTF-16, and a value is no text that can be "
                                   "stored in it")
                        .arg(path));
    return false;
  }
  if (bytes->size() > kMaxProfileBytes) {
    SetError(error, QStringLiteral("the settings would make %1 larger than 1 MiB").arg(path));
    return false;
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    SetError(error, QStringLiteral("cannot create the folder of %1").arg(path));
    return false;
  }
  return dos::WriteFile(path.toStdString(), bytes->toStdString(), error);
}
