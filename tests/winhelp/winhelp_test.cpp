// The help viewer on velk30's real help files: opening them by name, the
// messages for what is not a help file, and the soundness of every link and
// index entry of every topic.
#include "help_window.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

using winhelp::HelpFile;
using winhelp::HelpWindow;

namespace {

// Checks the help viewer in two ways: by running its window and its Run function, and by reading
// the built-in topics directly as HTML documents. For the direct reading, a topic URL is turned
// into a resource path, parsed, and searched for its links and anchors, and Problem judges a
// single URL from these. The link, reachability and index tests all build on that chain, with the
// list of topics and keywords taken from HelpFile. Most tests are table-driven, so each name,
// topic or keyword is reported as a row of its own.
const QString kHelpFilesDir = QStringLiteral(HELP_FILES_DIR);

// Gives null after logging the reason when the name is refused. Nothing here fails the running
// test; that is left to the caller.
std::unique_ptr<HelpFile> OpenOrFail(const QString& name) {
  QString error;
  auto help = HelpFile::Open(name, error);
  if (!help) qWarning("%s", qPrintable(error));
  return help;
}

// The topic as the viewer's browser reads it.
std::unique_ptr<QTextDocument> Topic(const QUrl& url) {
  // Qt opens resources by a path that starts with ":", so "qrc:/help/a.html" is read as
  // ":/help/a.html". A fragment is not part of path() and does not disturb this.
  QFile file(':' + url.path());
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  auto document = std::make_unique<QTextDocument>();
  document->setHtml(QString::fromUtf8(file.readAll()));
  return document;
}

// Calls `visit` once for each run of equally formatted text, block by block. Links and anchors are
// stored in these character formats, so the two functions below need no HTML parsing of their own.
template <typename Visit>
void ForEachFormat(const QTextDocument& document, Visit visit) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) visit(it.fragment().charFormat());
  }
}

QSet<QString> AnchorsOf(const QTextDocument& document) {
  QSet<QString> names;
  ForEachFormat(document, [&](const QTextCharFormat& format) {
    // One piece of text can carry several anchor names.
    for (const QString& name : format.anchorNames()) names.insert(name);
  });
  return names;
}

// Gives the link targets in document order, each once. A link split into several runs, for example
// by a bold word, would otherwise be listed repeatedly.
QStringList LinksOf(const QTextDocument& document) {
  QStringList links;
  ForEachFormat(document, [&](const QTextCharFormat& format) {
    // A format that only names a place also counts as an anchor, but its href is empty, so it is
    // left out.
    if (format.isAnchor() && !format.anchorHref().isEmpty() && !links.contains(format.anchorHref()))
      links << format.anchorHref();
  });
  return links;
}

// Empty when `url` names an existing topic (and anchor); else what is wrong.
QString Problem(const QUrl& url) {
  // A relative link resolved against a topic keeps the qrc scheme, so another scheme means that
  // the link leaves the built-in files.
  if (url.scheme() != "qrc") return "leads out of the help file: " + url.toString();
  const auto target = Topic(url.adjusted(QUrl::RemoveFragment));
  if (!target) return "names a missing topic: " + url.toString();
  // The anchor is looked up in the page the URL leads to, not in the page that holds the link.
  if (url.hasFragment() && !AnchorsOf(*target).contains(url.fragment()))
    return "names a missing anchor: " + url.toString();
  return QString();
}

// Finds an action by its exact text, including the "&" of its mnemonic. Gives null when there is
// none.
QAction* ToolBarAction(HelpWindow& window, const QString& text) {
  for (QAction* action : window.findChild<QToolBar*>("navigation")->actions())
    if (action->text() == text) return action;
  return nullptr;
}

}  // namespace

// Qt Test runs each slot once for every row that the slot of the same name with "_data" adds, and
// once if there is no such slot. A new test needs its declaration here under Q_SLOTS to be run at
// all.
class WinhelpTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void opensHelpFileOnItsContentsPage_data();
  void opensHelpFileOnItsContentsPage();
  void refusesWhatIsNoHelpFile_data();
  void refusesWhatIsNoHelpFile();
  void everyLinkLeadsToATopic_data();
  void everyLinkLeadsToATopic();
  void everyTopicIsReachableFromTheContents_data();
  void everyTopicIsReachableFromTheContents();
  void everyIndexKeywordLeadsToAnAnchor_data();
  void everyIndexKeywordLeadsToAnAnchor();
  void typingAKeywordAndEnterOpensItsTopic();
};

void WinhelpTest::opensHelpFileOnItsContentsPage_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("title");
  QTest::newRow("TAVRIN.HLP") << "TAVRIN.HLP"
                              << "Tavrin Help - TAVRIN.HLP";
  QTest::newRow("tavrin.hlp in lower case") << "tavrin.hlp"
                                            << "Tavrin Help - TAVRIN.HLP";
  QTest::newRow("Tavrin.Hlp in mixed case") << "Tavrin.Hlp"
                                            << "Tavrin Help - TAVRIN.HLP";
  QTest::newRow("VELK.HLP") << "VELK.HLP"
                            << "PGP Help - VELK.HLP";
  QTest::newRow("vElK.hLp in mixed case") << "vElK.hLp"
                                          << "PGP Help - VELK.HLP";
  // The title shows only the file name, so opening by a full path must give the same caption as
  // opening by bare name.
  QTest::newRow("TAVRIN.HLP on disk by path") << kHelpFilesDir + "/TAVRIN.HLP"
                                              << "Tavrin Help - TAVRIN.HLP";
  QTest::newRow("VELK.HLP on disk by path") << kHelpFilesDir + "/VELK.HLP"
                                            << "PGP Help - VELK.HLP";
}

void WinhelpTest::opensHelpFileOnItsContentsPage() {
  QFETCH(QString, name);
  QFETCH(QString, title);
  auto help = OpenOrFail(name);
  QVERIFY(help);
  // The window takes ownership and `help` is null from here on, so the file is reached through
  // window.helpFile() below.
  HelpWindow window(std::move(help));
  QCOMPARE(window.windowTitle(), title);
  QCOMPARE(window.browser()->source().fileName(), QString("contents.html"));
  // The caption is put together from the page and the file: "Tavrin Help" + " - " + "TAVRIN.HLP".
  QCOMPARE(window.browser()->documentTitle() + " - " + window.helpFile().fileName(), title);
  QVERIFY(window.browser()->toPlainText().contains("Contents"));
  QVERIFY(window.indexList()->count() > 0);
}

void WinhelpTest::refusesWhatIsNoHelpFile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("exitCode");
  // Static because the rows run after this function has returned. A local QTemporaryDir would by
  // then have deleted the directory and the file in it.
  static QTemporaryDir dir;
  const QString junk = dir.filePath("OLD.HLP");
  QFile file(junk);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("?_\x03\x00 a help file of another viewer");
  file.close();
  const QString available = "\n\nThe help files available are TAVRIN.HLP and VELK.HLP.";
  QTest::newRow("unknown name") << "NOSUCH.HLP"
                                << "Cannot find the help file \"NOSUCH.HLP\"." + available << 1;
  // The last part of this path is the name of a built-in file, yet the path leads to nothing. It
  // must be refused and not answered with the built-in file.
  QTest::newRow("path to no file")
      << dir.filePath("TAVRIN.HLP")
      << "Cannot find the help file \"" + dir.filePath("TAVRIN.HLP") + "\"." + available << 1;
  // This file exists and ends in .HLP, so it gets a message of its own instead of "Cannot find".
  QTest::newRow("file of another kind")
      << junk << "\"" + junk + "\" is not a help file that this viewer can read." << 1;
  QTest::newRow("no name") << ""
                           << "Give the name of a help file, for example: winhelp TAVRIN.HLP" << 2;
}

void WinhelpTest::refusesWhatIsNoHelpFile() {
  QFETCH(QString, name);
  QFETCH(QString, message);
  QFETCH(int, exitCode);
  QString shown;
  // Queued before Run, which blocks while its message box is open. The timer fires in the box's
  // event loop, keeps the text and accepts the box so that Run can return. If no box is in front,
  // `shown` stays empty and the comparison with the message fails.
  QTimer::singleShot(0, [&shown] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  QCOMPARE(winhelp::Run({"winhelp", name}), exitCode);
  QCOMPARE(shown, message);
}

namespace {

// Adds one row per topic of each built-in file, named like "TAVRIN.HLP contents.html". It fills
// the table of the test being prepared, so it can only be called from a "_data" slot.
void AddTopicRows() {
  QTest::addColumn<QString>("helpName");
  QTest::addColumn<QString>("topic");
  for (const QString& name : HelpFile::BuiltInNames()) {
    auto help = OpenOrFail(name);
    for (const QString& topic : help->topicFiles())
      QTest::newRow(qPrintable(name + ' ' + topic)) << name << topic;
  }
}

}  // namespace

void WinhelpTest::everyLinkLeadsToATopic_data() { AddTopicRows(); }

void WinhelpTest::everyLinkLeadsToATopic() {
  QFETCH(QString, helpName);
  QFETCH(QString, topic);
  auto help = OpenOrFail(helpName);
  const QUrl page = help->topicUrl(topic);
  const auto document = Topic(page);
  QVERIFY(document);
  QVERIFY2(!document->metaInformation(QTextDocument::DocumentTitle).isEmpty(),
           "topic without a title");
  for (const QString& link : LinksOf(*document)) {
    // Links are resolved as a browser does it: on page "qrc:/h/a.html", "b.html#x" becomes
    // "qrc:/h/b.html#x" and "#x" becomes "qrc:/h/a.html#x". The first bad link ends the row.
    const QString problem = Problem(page.resolved(QUrl(link)));
    QVERIFY2(problem.isEmpty(), qPrintable("link \"" + link + "\" " + problem));
  }
}

void WinhelpTest::everyTopicIsReachableFromTheContents_data() {
  QTest::addColumn<QString>("helpName");
  for (const QString& name : HelpFile::BuiltInNames()) QTest::newRow(qPrintable(name)) << name;
}

// Walks the links breadth first from the contents page and collects the file names it meets. It
// then requires every topic of the file to be among them, which finds pages that exist but that no
// reader could get to by links.
void WinhelpTest::everyTopicIsReachableFromTheContents() {
  QFETCH(QString, helpName);
  auto help = OpenOrFail(helpName);
  QSet<QString> reached;
  QList<QUrl> pending{help->contentsUrl()};
  while (!pending.isEmpty()) {
    // Without its fragment, a page is the same page however it is linked: "a.html#x" and
    // "a.html#y" are visited once.
    const QUrl page = pending.takeFirst().adjusted(QUrl::RemoveFragment);
    // Topics may link back to each other, so the walk ends only because a page already reached is
    // not expanded again.
    if (reached.contains(page.fileName())) continue;
    reached.insert(page.fileName());
    // A link to a missing page simply adds no further links here; everyLinkLeadsToATopic reports
    // it.
    if (const auto document = Topic(page))
      for (const QString& link : LinksOf(*document)) pending << page.resolved(QUrl(link));
  }
  for (const QString& topic : help->topicFiles())
    QVERIFY2(reached.contains(topic), qPrintable(topic + " has no link leading to it"));
}

void WinhelpTest::everyIndexKeywordLeadsToAnAnchor_data() {
  QTest::addColumn<QString>("helpName");
  QTest::addColumn<QString>("target");
  for (const QString& name : HelpFile::BuiltInNames()) {
    auto help = OpenOrFail(name);
    QVERIFY(help->keywords().size() >= 20);
    for (const auto& keyword : help->keywords())
      QTest::newRow(qPrintable(name + ' ' + keyword.text)) << name << keyword.target;
  }
}

void WinhelpTest::everyIndexKeywordLeadsToAnAnchor() {
  QFETCH(QString, helpName);
  QFETCH(QString, target);
  auto help = OpenOrFail(helpName);
  const QUrl url = help->topicUrl(target);
  // Problem accepts a URL without a fragment, so a keyword that only names a page has to be caught
  // here.
  QVERIFY2(url.hasFragment(), "a keyword should lead to its place in the topic");
  const QString problem = Problem(url);
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void WinhelpTest::typingAKeywordAndEnterOpensItsTopic() {
  auto help = OpenOrFail("TAVRIN.HLP");
  // Taken from the middle of the list, at index 10 of 21 for example, so that merely opening the
  // first entry does not pass.
  const winhelp::Keyword keyword = help->keywords().at(help->keywords().size() / 2);
  // Worked out before the move below, which leaves `help` null.
  const QUrl expected = help->topicUrl(keyword.target);
  HelpWindow window(std::move(help));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  ToolBarAction(window, "&Index")->trigger();
  QTest::keyClicks(window.indexFilter(), keyword.text);
  QTest::keyClick(window.indexFilter(), Qt::Key_Return);
  // The whole URL is compared, so the viewer must have gone to the keyword's anchor and not just
  // to its page.
  QCOMPARE(window.browser()->source(), expected);

  QAction* back = ToolBarAction(window, "&Back");
  // The window opened on the contents page, so the keyword's topic is the second entry in the
  // history and there is a page to go back to.
  QVERIFY(back->isEnabled());
  back->trigger();
  QCOMPARE(window.browser()->source().fileName(), QString("contents.html"));
  ToolBarAction(window, "&Forward")->trigger();
  // Going forward must bring back the anchor as well as the page.
  QCOMPARE(window.browser()->source(), expected);
}

// Creates the QApplication that the windows, message boxes and timers above depend on.
QTEST_MAIN(WinhelpTest)
#include "winhelp_test.moc"
