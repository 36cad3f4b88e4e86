/*
 * Finds a help file by name, among the folders compiled in under the resource root or on disk, and
 * gives access to its topics and keywords. Either way the result is a HelpFile whose root_ is a
 * resource path, so the topic and keyword code needs no separate case for disk files. A disk file
 * has to be registered before the object is built, because the constructor already reads the
 * keywords.
 */
#include "help_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QTextStream>

namespace winhelp {

namespace {

constexpr char kBuiltInRoot[] = ":/help";
constexpr char kContents[] = "contents.html";

// Returns the folder's own spelling, since resource paths are case-sensitive: "Tavrin.HLP" finds
// "tavrin". The extension is required, and no match gives an empty string.
QString BuiltInFolder(const QString& name) {
  for (const QString& folder : QDir(kBuiltInRoot).entryList(QDir::Dirs)) {
    if (name.compare(folder + ".hlp", Qt::CaseInsensitive) == 0) return folder;
  }
  return QString();
}

QString NoSuchFileMessage(const QString& name) {
  return QStringLiteral("Cannot find the help file \"%1\".\n\nThe help files available are %2.")
      .arg(name, HelpFile::BuiltInNames().join(" and "));
}

}  // namespace

HelpFile::HelpFile(QString root, QString fileName, QString registeredFile)
    : root_(std::move(root)),
      fileName_(std::move(fileName)),
      registeredFile_(std::move(registeredFile)) {
  readKeywords();
}

HelpFile::~HelpFile() {
  // Unregistering needs the same file and map root as registering, and the map root had no colon:
  // ":/winhelp-file-1" becomes "/winhelp-file-1".
  if (!registeredFile_.isEmpty()) QResource::unregisterResource(registeredFile_, root_.mid(1));
}

QStringList HelpFile::BuiltInNames() {
  QStringList names;
  for (const QString& folder : QDir(kBuiltInRoot).entryList(QDir::Dirs, QDir::Name))
    names << folder.toUpper() + ".HLP";
  return names;
}

std::unique_ptr<HelpFile> HelpFile::Open(const QString& name, QString& error) {
  if (name.trimmed().isEmpty()) {
    error = QStringLiteral("Give the name of a help file, for example: winhelp %1")
                .arg(BuiltInNames().value(0, "TAVRIN.HLP"));
    return nullptr;
  }
  // A slash skips the built-in files, so "./TAVRIN.HLP" opens the one on disk.
  const bool bareName = !name.contains('/');
  if (bareName) {
    if (auto builtIn = OpenBuiltIn(name)) return builtIn;
  }
  if (!QFileInfo(name).isFile()) {
    error = NoSuchFileMessage(name);
    return nullptr;
  }
  return OpenOnDisk(name, error);
}

std::unique_ptr<HelpFile> HelpFile::OpenBuiltIn(const QString& name) {
  const QString folder = BuiltInFolder(name);
  if (folder.isEmpty()) return nullptr;
  return std::unique_ptr<HelpFile>(
      new HelpFile(QString(kBuiltInRoot) + '/' + folder, folder.toUpper() + ".HLP", QString()));
}

std::unique_ptr<HelpFile> HelpFile::OpenOnDisk(const QString& path, QString& error) {
  // Each opened file gets a root of its own, so two windows never share one.
  static int opened = 0;
  const QString mapRoot = QStringLiteral("/winhelp-file-%1").arg(++opened);
  const QString file = QFileInfo(path).absoluteFilePath();
  const bool registered = QResource::registerResource(file, mapRoot);
  // Built even when registration failed; the empty third argument then leaves the destructor
  // nothing to undo. If the file registered but has no contents page, the early return below
  // destroys this object and so unregisters the file.
  std::unique_ptr<HelpFile> help(
      new HelpFile(':' + mapRoot, QFileInfo(path).fileName(), registered ? file : QString()));
  if (!registered || !QFile::exists(':' + mapRoot + '/' + kContents)) {
    error = QStringLiteral("\"%1\" is not a help file that this viewer can read.").arg(path);
    return nullptr;
  }
  return help;
}

QUrl HelpFile::topicUrl(const QString& target) const {
  // The slash makes the root count as a folder; without it, resolving would replace its last part.
  // With root ":/help/tavrin", "a.html#b" becomes "qrc:/help/tavrin/a.html#b".
  return QUrl("qrc" + root_ + '/').resolved(QUrl(target));
}

QStringList HelpFile::topicFiles() const {
  QStringList files;
  QDirIterator it(root_, {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(root_.size() + 1);
  files.sort();
  return files;
}

void HelpFile::readKeywords() {
  QFile file(root_ + "/keywords.txt");
  // Without a keyword file the help still opens, with an empty index.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
    const qsizetype tab = line.indexOf('\t');
    // Skips lines with no tab (-1) and lines with nothing before it (0).
    if (tab <= 0) continue;
    keywords_.append({line.left(tab).trimmed(), line.mid(tab + 1).trimmed()});
  }
  std::sort(keywords_.begin(), keywords_.end(), [](const Keyword& a, const Keyword& b) {
    return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
  });
}

}  // namespace winhelp
