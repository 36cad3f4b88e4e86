#pragma once
// A help file: a set of HTML topics with a contents page ("contents.html")
// and a keyword index ("keywords.txt", one "keyword<TAB>topic#anchor" per
// line), stored as a Qt resource tree. The help files velk30 ships are
// compiled into the viewer; a help file on disk is the same tree compiled
// by rcc --binary (the build puts TAVRIN.HLP and VELK.HLP beside the
// programs).
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace winhelp {

struct Keyword {
  QString text;
  QString target;  // topic file, optionally with "#anchor", relative to the help file
};

class HelpFile {
 public:
  // Opens `name`: a bare file name matched without regard to case among the
  // built-in help files (then looked for in the current directory), or a
  // path to a help file on disk. On failure returns nothing and sets `error`
  // to the message for the user.
  static std::unique_ptr<HelpFile> Open(const QString& name, QString& error);

  // Names of the built-in help files, upper case ("TAVRIN.HLP").
  static QStringList BuiltInNames();

  ~HelpFile();
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;

  const QString& fileName() const { return fileName_; }  // as shown in the title
  QUrl contentsUrl() const { return topicUrl("contents.html"); }
  QUrl topicUrl(const QString& target) const;
  QStringList topicFiles() const;  // every .html file, sorted
  const QList<Keyword>& keywords() const { return keywords_; }

 private:
  HelpFile(QString root, QString fileName, QString registeredFile);
  static std::unique_ptr<HelpFile> OpenBuiltIn(const QString& name);
  static std::unique_ptr<HelpFile> OpenOnDisk(const QString& path, QString& error);
  void readKeywords();

  QString root_;  // resource path of the tree, ":/help/tavrin"
  QString fileName_;
  QString registeredFile_;  // a disk file registered with QResource, if any
  QList<Keyword> keywords_;
};

}  // namespace winhelp
