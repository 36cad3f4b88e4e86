#include "fixtures.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

void ScratchTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  previousDir_ = dos::getcurdir();
  ASSERT_TRUE(dos::chdir(dir_.path().toStdString()));
  qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
  ResetProgramState();
  win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
    messages.push_back(call);
    return IDOK;
  });
}

void ScratchTest::TearDown() {
  win::SetMessageBoxHook(nullptr);
  win::SetProgramFolder("");
  dos::chdir(previousDir_);
}

std::string ScratchTest::Path(const std::string& name) const {
  return dir_.path().toStdString() + "/" + name;
}

std::string ScratchTest::SettingsPath() const { return Path("config/velk30/TAVRIN30.INI"); }

void ScratchTest::WriteSettings(const std::string& text) const { WriteFile(SettingsPath(), text); }

void ScratchTest::ResetProgramState() {
  for (int16_t* option :
       {&Armor,        &Wipe,     &TextMode,   &KeepBinary, &verbose,     &showpass,
        &DetachSigF,   &EyesOnly, &SigIntact,  &KeepFile,   &DebugStatus, &armor_version,
        &version_byte, &lockout,  &home_drive, &PGP_drive,  &mp1,         &mp2,
        &mp3,          &mp4,      &mp5,        &mp6,        &mp7,         &Decrypt})
    *option = 0;
  for (std::string* text : {&TheArgs, &TheText, &TheText1, &TheText2, &fluff1, &LaunchPath,
                            &LaunchProg, &home_dir, &PGP_dir, &PathName})
    text->clear();
}

void ScratchTest::UseOwnPrograms() {
  const QString programs = QString::fromStdString(Path("programs"));
  QDir().mkpath(programs);
  QFile::copy(QCoreApplication::applicationDirPath() + "/dosbat", programs + "/dosbat");
  win::SetProgramFolder(programs.toStdString());
}

void ScratchTest::InstallPgp(const std::string& script) {
  const std::string path = Path("programs/pgp");
  WriteFile(path, script);
  QFile::setPermissions(QString::fromStdString(path),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
