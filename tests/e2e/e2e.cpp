#include "e2e.h"

#include "app/velk30.h"
#include "harness.h"
#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace e2e {

fs::path EndToEnd::gnupgHome_;
std::unique_ptr<QTemporaryDir> EndToEnd::root_;

namespace {

constexpr int kTopToolbar = 100;

ProgramRun RunProgram(const QString& program, const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, list);
  process.closeWriteChannel();
  if (!process.waitForFinished(120000)) return {};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString()};
}

void MakeKey(const std::string& userId) {
  const ProgramRun made = Gpg({"--quick-gen-key", userId, "future-default", "default", "never"});
  ASSERT_EQ(made.exitCode, 0) << "gpg could not make the key of " << userId;
}

}  // namespace

HWND DockedView(TWindow& window, int resource) {
  for (QWidget* child :
       window.Widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    PVDialog* view = PVDialogOf(VWGETVIEW(reinterpret_cast<HWND>(child)));
    if (view && view->ResourceId() == resource) return view->HWindow;
  }
  return nullptr;
}

void ExportNewKey(const std::string& userId, const fs::path& file) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const std::string dir = home.path().toStdString();
  const auto gpg = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--homedir", dir, "--batch", "--passphrase", ""});
    return RunProgram(QStringLiteral("gpg"), arguments);
  };
  ASSERT_EQ(gpg({"--quick-gen-key", userId, "future-default", "default", "never"}).exitCode, 0);
  ASSERT_EQ(gpg({"--armor", "--output", file.string(), "--export", userId}).exitCode, 0);
  RunProgram(QStringLiteral("gpgconf"), {"--homedir", dir, "--kill", "gpg-agent"});
}

namespace {

// The caption as a regular expression that matches only itself.
QString Literally(const std::string& caption) {
  QString pattern;
  for (const QChar c : QString::fromStdString(caption)) {
    if (QStringLiteral("\\^$.|?*+()[]{}").contains(c)) pattern += QLatin1Char('\\');
    pattern += c;
  }
  return QLatin1Char('^') + pattern + QLatin1Char('$');
}

// Where the mapped window with this caption lies on the screen, as the X
// server says (xdotool asks it); empty when there is none.
QRect MappedWindow(const QString& namePattern) {
  QProcess search;
  search.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                namePattern, QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")});
  if (!search.waitForFinished(10000)) return QRect();
  QMap<QString, int> values;
  for (const QString& line : QString::fromUtf8(search.readAllStandardOutput()).split('\n')) {
    const QStringList parts = line.split('=');
    if (parts.size() == 2 && !values.contains(parts[0])) values[parts[0]] = parts[1].toInt();
  }
  if (!values.contains(QStringLiteral("WIDTH"))) return QRect();
  return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")],
               values[QStringLiteral("WIDTH")], values[QStringLiteral("HEIGHT")]);
}

// Not blank: a window never painted, or painted over, is one flat colour;
// text on it (even a terminal's, in two colours) is not.
bool ShowsSomething(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, y) != picture.pixel(0, 0)) return true;
  return false;
}

// The whole screen, with the window whose name `namePattern` matches
// (`caption` in messages).
void ScreenshotMatching(const std::string& name, const QString& namePattern,
                        const std::string& caption) {
  QApplication::processEvents();
  // A loaded machine may take a while to show a window just mapped (a
  // terminal's): looked for again for up to five seconds before the shot.
  QRect window = MappedWindow(namePattern);
  for (int tries = 0; tries < 50 && window.isEmpty(); ++tries) {
    QThread::msleep(100);
    window = MappedWindow(namePattern);
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap shot = screen->grabWindow(0);
  ASSERT_FALSE(shot.isNull());
  QDir().mkpath(QStringLiteral(ARTIFACTS_DIR));
  ASSERT_TRUE(shot.save(QStringLiteral(ARTIFACTS_DIR "/") + QString::fromStdString(name) + ".png"));
  EXPECT_EQ(shot.size(), screen->geometry().size() * screen->devicePixelRatio()) << name;
  ASSERT_FALSE(window.isEmpty()) << name << ": no window \"" << caption << "\" on the screen";
  EXPECT_TRUE(shot.rect().contains(window)) << name;
  EXPECT_TRUE(ShowsSomething(shot.toImage().copy(window)))
      << name << ": the window \"" << caption << "\" is blank";
}

}  // namespace

void Screenshot(const std::string& name, const std::string& caption) {
  ScreenshotMatching(name, Literally(caption), caption);
}

void ScreenshotOfTheConsole(const std::string& name) {
  ScreenshotMatching(name, QStringLiteral("^Tavrin - "), "Tavrin - ...");
}

void ScreenshotOf(HWND window, const std::string& name, const std::string& caption) {
  QApplication::processEvents();
  QWidget* widget = reinterpret_cast<QWidget*>(window)->window();
  const QPixmap shot = widget->grab();
  ASSERT_FALSE(shot.isNull());
  QDir().mkpath(QStringLiteral(ARTIFACTS_DIR));
  ASSERT_TRUE(shot.save(QStringLiteral(ARTIFACTS_DIR "/") + QString::fromStdString(name) + ".png"));
  EXPECT_EQ(shot.deviceIndependentSize().toSize(), widget->size()) << name;
  EXPECT_EQ(widget->windowTitle().toStdString(), caption) << name;
  EXPECT_TRUE(ShowsSomething(shot.toImage())) << name << " is blank";
}

ProgramRun GpgIn(const fs::path& home, const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"--homedir", home.string(),  "--batch",  "--pinentry-mode",
                               "loopback",  "--passphrase", kPassPhrase};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram(QStringLiteral("gpg"), all);
}

ProgramRun Gpg(const std::vector<std::string>& arguments) {
  return GpgIn(EndToEnd::GnupgHome(), arguments);
}

void StopAgentOf(const fs::path& home) {
  RunProgram(QStringLiteral("gpgconf"), {"--homedir", home.string(), "--kill", "gpg-agent"});
}

ConsoleOutput::ConsoleOutput(fs::path file) : file_(std::move(file)) {
  std::fflush(nullptr);
  savedOut_ = ::dup(STDOUT_FILENO);
  savedErr_ = ::dup(STDERR_FILENO);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

std::string ConsoleOutput::Text() {
  if (savedOut_ >= 0) {
    std::fflush(nullptr);
    ::dup2(savedOut_, STDOUT_FILENO);
    ::dup2(savedErr_, STDERR_FILENO);
    ::close(savedOut_);
    ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  return ReadFile(file_);
}

std::string KeyIdOf(const std::string& name) {
  std::stringstream lines(Gpg({"--with-colons", "--list-keys", name}).output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pub:", 0) != 0) continue;
    std::stringstream fields(line);
    std::string field;
    for (int i = 0; i < 5; ++i) std::getline(fields, field, ':');
    return QString::fromStdString(field.substr(field.size() - 8)).toUpper().toStdString();
  }
  return {};
}

void EndToEnd::SetUpTestSuite() {
  // Folder names with blanks and non-ASCII letters, as users' folders have.
  root_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                          QStringLiteral("/velk30 e2e \u00fc-XXXXXX"));
  ASSERT_TRUE(root_->isValid());
  gnupgHome_ = fs::path(root_->path().toStdString()) / "gnupg";
  fs::create_directories(gnupgHome_);
  fs::permissions(gnupgHome_, fs::perms::owner_all, fs::perm_options::replace);
  MakeKey("Alice <alice@example.org>");
  MakeKey("Bob <bob@example.org>");
  MakeKey("Mallory & Co | \"x\" > y <mallory@example.org>");
}

void EndToEnd::TearDownTestSuite() {
  StopAgentOf(gnupgHome_);
  root_.reset();
}

void EndToEnd::SetUp() {
  const fs::path root = root_->path().toStdString();
  home_ = root / "h\u00f6me dir";
  fs::remove_all(home_);
  fs::create_directories(home_);
  docs_ = root / "my d\u00f6cs";
  fs::remove_all(docs_);
  fs::create_directories(docs_);
  plaintext_ = docs_ / "secret note.txt";
  encrypted_ = docs_ / "secret note.pgp";
  std::ofstream(plaintext_, std::ios::binary) << kPlaintext;

  ResetProgramState();
  lockout = 1;
  home_dir = home_.string();
  PGP_dir = gnupgHome_.string();
  ::setenv("PGPPATH", gnupgHome_.c_str(), 1);
  ::setenv("PGPPASS", kPassPhrase, 1);
  previousDir_ = dos::getcurdir();
  dos::chdir(home_dir);
  win::SetMessageBoxHook([](const win::MessageBoxCall& call) {
    ADD_FAILURE() << "message box \"" << call.caption << "\": " << call.text;
    return IDOK;
  });
  RefreshListing();
}

void EndToEnd::TearDown() {
  win::SetMessageBoxHook(nullptr);
  harness::ClearSteps();
  dos::chdir(previousDir_);
}

// The refresh batch runs pgp -kv > pgpkeys.tab without being awaited; the
// listing is complete once its last line is there.
void EndToEnd::RefreshListing() {
  myUpdate();
  const auto complete = [this] {
    return ReadFile(home_ / kListingFile).find("matching keys found.\n") != std::string::npos;
  };
  ProcessEventsUntil(complete);
  ASSERT_TRUE(complete()) << "no complete key listing within a minute";
}

void EndToEnd::ClickToolbarButton(int button) {
  TMainWindow window(nullptr, "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)");
  ASSERT_TRUE(window.Create());
  window.Show(SW_SHOWNORMAL);
  const HWND toolbar = DockedView(window, kTopToolbar);
  ASSERT_NE(toolbar, nullptr);
  mainWindow_ = &window;
  harness::Click(toolbar, button);
  mainWindow_ = nullptr;
  EXPECT_TRUE(harness::AllStepsRan());
}

void EndToEnd::ThroughTheChooser(int button, int dialog, std::function<void(HWND)> use) {
  harness::WhenShown(300, [button](HWND chooser) { harness::Click(chooser, button); });
  harness::WhenShown(dialog, std::move(use));
  harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, IDCANCEL); });
  ClickToolbarButton(kEncryptToolbarButton);
}

void EndToEnd::DecryptFromTheToolbar(const fs::path& file, const std::string& output,
                                     std::function<void(HWND)> filled) {
  harness::WhenShown(800, [file, output, filled](HWND dialog) {
    BrowseTo(dialog, file);
    harness::Type(dialog, kSecondField, output);
    if (filled) filled(dialog);
    harness::Click(dialog, IDOK);
  });
  ClickToolbarButton(kDecryptToolbarButton);
}

void EndToEnd::BrowseTo(HWND dialog, const fs::path& file) {
  commdlg::SetNextOpenFileName(file.string());
  harness::Click(dialog, kBrowse);
  EXPECT_EQ(harness::TextOf(dialog, kFileField), file.string());
}

void EndToEnd::EncryptForBobSignedByAlice(const Moments& moments) {
  harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, 127); });
  harness::WhenShown(400, [&](HWND dialog) {
    commdlg::SetNextOpenFileName(plaintext_.string());
    harness::Click(dialog, 127);
    harness::WhenShown(2800, [&](HWND picker) {
      pickerRows_ = harness::RowsOf(picker, 101);
      if (moments.pickerOpen) moments.pickerOpen(picker);
      for (std::size_t row = 0; row < pickerRows_.size(); ++row)
        if (pickerRows_[row].find("Bob <bob@example.org>") != std::string::npos)
          harness::ChooseRow(picker, 101, static_cast<int>(row));
      harness::Click(picker, IDOK);
    });
    harness::Click(dialog, 126);
    recipientField_ = harness::TextOf(dialog, 128);
    harness::Type(dialog, 103, "Alice");
    if (moments.dialogFilled) moments.dialogFilled(dialog);
    if (moments.jobStarted) QTimer::singleShot(0, moments.jobStarted);
    harness::Click(dialog, IDOK);
    harness::WhenShown(300, [&](HWND chooser) {
      chooserShownAgain_ = harness::ActiveResource();
      if (moments.jobDone) moments.jobDone(*mainWindow_);
      harness::Click(chooser, IDCANCEL);
    });
  });
  ClickToolbarButton(kEncryptToolbarButton);
}

}  // namespace e2e
