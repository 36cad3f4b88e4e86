// Private profile files with the semantics of the old API: sections and keys
// match without regard to case, missing entries give the default, values are
// cut to the reading capacity, and a write changes one line and keeps every
// other line (unknown keys, comments, other sections) as it was.
#include "win.h"

#include "platform/dos/dos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <optional>

#include <sys/stat.h>

namespace {

// A settings file is a few hundred bytes; anything far larger is not one of
// ours and is neither read nor rewritten.
constexpr qint64 kMaxProfileBytes = 1 << 20;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<std::string> SectionName(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  const auto close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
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

std::string ValueOf(const std::string& line) {
  std::string value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

struct ProfileText {
  std::vector<std::string> lines;
  bool crlf = false;
};

// Reads the file's lines; nothing when it is missing, unreadable or too large.
std::optional<ProfileText> ReadProfileFile(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (file.size() > kMaxProfileBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.read(kMaxProfileBytes + 1);
  if (bytes.size() > kMaxProfileBytes) return std::nullopt;
  ProfileText text;
  std::string line;
  for (char c : bytes) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (text.lines.empty()) text.crlf = true;
    }
    text.lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) text.lines.push_back(line);
  return text;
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
// while it stays as it was.
std::optional<ProfileText> ReadProfile(const QString& path) {
  struct Cached {
    QString path;
    FileStamp stamp;
    std::optional<ProfileText> text;
  };
  static Cached cache;
  const auto stamp = StampOf(path);
  if (!stamp) return std::nullopt;
  if (cache.path != path || !(cache.stamp == *stamp)) cache = {path, *stamp, ReadProfileFile(path)};
  return cache.text;
}

// Index of the section's header line, if the section exists.
std::optional<size_t> FindSection(const ProfileText& text, const std::string& section) {
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const auto name = SectionName(text.lines[i]);
    if (name && SameName(*name, section)) return i;
  }
  return std::nullopt;
}

// One past the last line of the section that starts at `header`.
size_t SectionEnd(const ProfileText& text, size_t header) {
  size_t end = header + 1;
  while (end < text.lines.size() && !SectionName(text.lines[end])) ++end;
  return end;
}

std::optional<size_t> FindKey(const ProfileText& text, size_t header, const std::string& key) {
  for (size_t i = header + 1; i < SectionEnd(text, header); ++i) {
    const auto name = KeyOf(text.lines[i]);
    if (name && SameName(*name, key)) return i;
  }
  return std::nullopt;
}

void SetKey(ProfileText& text, const std::string& section, const std::string& key,
            const std::string& value) {
  const std::string entry = key + "=" + value;
  const auto header = FindSection(text, section);
  if (!header) {
    if (!text.lines.empty() && !Trim(text.lines.back()).empty()) text.lines.push_back("");
    text.lines.push_back("[" + section + "]");
    text.lines.push_back(entry);
    return;
  }
  if (const auto line = FindKey(text, *header, key)) {
    text.lines[*line] = entry;
    return;
  }
  // After the section's last non-blank line, so blank separators stay between sections.
  size_t at = SectionEnd(text, *header);
  while (at > *header + 1 && Trim(text.lines[at - 1]).empty()) --at;
  text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

QByteArray Serialise(const ProfileText& text) {
  const char* end = text.crlf ? "\r\n" : "\n";
  QByteArray bytes;
  for (const auto& line : text.lines) {
    bytes += QByteArray::fromStdString(line);
    bytes += end;
  }
  return bytes;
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
  const auto text = ReadProfile(QString::fromStdString(win::ProfilePath(file)));
  std::string value = defaultValue;
  if (text) {
    if (const auto header = FindSection(*text, section)) {
      if (const auto line = FindKey(*text, *header, key)) value = ValueOf(text->lines[*line]);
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
  for (const auto& [key, value] : entries) {
    if (value.find_first_of("\r\n") != std::string::npos) {
      SetError(
          error,
          QStringLiteral("the value of %1 holds a line break").arg(QString::fromStdString(key)));
      return false;
    }
  }
  ProfileText text;
  if (QFileInfo::exists(path)) {
    auto existing = ReadProfile(path);
    if (!existing) {
      SetError(error, QStringLiteral("%1 cannot be read or is not a settings file").arg(path));
      return false;
    }
    text = std::move(*existing);
  }
  for (const auto& [key, value] : entries) SetKey(text, section, key, value);

  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    SetError(error, QStringLiteral("cannot create the folder of %1").arg(path));
    return false;
  }
  return dos::WriteFile(path.toStdString(), Serialise(text).toStdString(), error);
}
