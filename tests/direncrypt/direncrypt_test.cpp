// Directory encryption, dialog 3000, driven offscreen by control ID: its
// entry checks, and its two jobs through the real command processor with a
// stand-in for pgp that notes each run and does what PGP would.
#include "fixtures.h"
#include "harness.h"

#include "platform/dos/dos.h"
#include "runner/bulkplan.h"
#include "runner/dialog_2.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr int kDirectory = 124, kPassphrase = 128, kPassphraseAgain = 103;
constexpr const char* kCaption = "Tavrin(tm) 3.1 - Multi-file Encryption";
constexpr const char* kPhrase = "c0rrect h\u00f6rse \"battery\" 100% | staple";

// The stand-in (a shell script, whose redirections reach descriptors above 9
// only through /proc): notes its arguments and the line it read from PGPPASSFD
// (and whether its arguments or environment hold that line) in $STANDIN_LOG;
// "-cw ... NAME" writes NAME's encrypted copy under PGP's name and removes
// NAME, "-esmw ... passwd.txt" reads the named pipe into passwd.pgp; each
// states its result as pgp does. A file
// "hold" beside the log makes each run wait until "go" is there too.
constexpr const char* kStandIn = R"(#!/bin/sh
words=; for a in "$@"; do words="$words[$a]"; done
eval "last=\${$#}"
case "$1" in
-cw)
  pass=; [ -n "$PGPPASSFD" ] && read -r pass < "/proc/$$/fd/$PGPPASSFD"
  leak=; if [ -n "$pass" ] && { env; echo "$@"; } | grep -qF -- "$pass"; then leak=' LEAKED'; fi
  printf '%s pass=[%s]%s\n' "$words" "$pass" "$leak" >> "$STANDIN_LOG"
  dir=$(dirname "$STANDIN_LOG")
  if [ -e "$dir/hold" ]; then while [ ! -e "$dir/go" ]; do sleep 0.01; done; fi
  out="${last%.*}.pgp"
  { printf 'encrypted:'; cat -- "$last"; } > "$out" && rm -- "$last" &&
    echo "0 Wrote the encrypted file '$out'. '$last' was wiped." > "/proc/$$/fd/$PGPRESULTFD"
  ;;
-esmw)
  echo "$words" >> "$STANDIN_LOG"
  [ -p "$last" ] || { echo 'not a named pipe' >> "$STANDIN_LOG"; exit 1; }
  cat -- "$last" > passwd.pgp && rm -- "$last" &&
    echo "0 Wrote the encrypted file 'passwd.pgp'." > "/proc/$$/fd/$PGPRESULTFD"
  ;;
esac
)";

class DirEncrypt : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    home_dir = PGP_dir = Path("h\u00f6me dir");
    data_ = Path("my f\u00efles");
    QDir().mkpath(QString::fromStdString(home_dir));
    QDir().mkpath(QString::fromStdString(data_));
    dos::chdir(home_dir);
    UseOwnPrograms();
    InstallPgp(kStandIn);
    qputenv("STANDIN_LOG", QByteArray::fromStdString(Path("log")));
    win::SetProgressHook([this](int done, int total, const std::string& text) {
      progress_.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + text);
      return onProgress_ ? onProgress_(text) : false;
    });
  }
  void TearDown() override {
    win::SetProgressHook(nullptr);
    SetJobStatusHook(nullptr);
    qunsetenv("STANDIN_LOG");
    ScratchTest::TearDown();
  }

  std::string Data(const std::string& name) const { return data_ + "/" + name; }

  // Dir. Encrypt: the dialog opens modeless, empty; the fields are typed
  // and Ok pressed. Returns the dialog's window (null once it has closed).
  HWND OkWith(const std::string& directory, const std::string& first, const std::string& again) {
    OpenDirectoryEncryption(nullptr);
    dialog_ = hThisBox;
    EXPECT_TRUE(IsWindow(dialog_));
    EXPECT_EQ(harness::TextOf(dialog_, kDirectory), "");
    harness::Type(dialog_, kDirectory, directory);
    harness::Type(dialog_, kPassphrase, first);
    harness::Type(dialog_, kPassphraseAgain, again);
    harness::Click(dialog_, IDOK);
    Settle();
    return IsWindow(dialog_) ? dialog_ : nullptr;
  }

  void CloseDialog() {
    if (IsWindow(dialog_)) harness::Click(dialog_, IDCANCEL);
    Settle();
  }

  // A closed window goes once the events posted meanwhile are handled.
  static void Settle() {
    DispatchWaitingMessages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.text);
    return texts;
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(data_)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string data_;
  HWND dialog_ = nullptr;
  std::vector<std::string> progress_;
  std::function<bool(const std::string&)> onProgress_;
};

// ---- The entry checks --------------------------------------------------------

// The mismatch test comes first, then "fewer than 2 characters". Either message leaves the dialog
// open with its fields, and nothing runs.
TEST_F(DirEncrypt, EntryChecksInTheirOrder) {
  const struct {
    const char* name;
    std::string directory, first, again;
    std::string text, caption;
    unsigned type;
  } cases[] = {
      {"OneEmptyOneFilled", "/x", "", "secret", "Passphrase mismatch.  Please try again.",
       "Entry Error", MB_OK | MB_ICONEXCLAMATION},
      {"LetterCaseCounts", "/x", "Secret", "secret", "Passphrase mismatch.  Please try again.",
       "Entry Error", MB_OK | MB_ICONEXCLAMATION},
      {"EqualButOneCharacter", "/x", "s", "s", "No data entered! Exiting from Bulk Encrypt!",
       "Data Entry Error", MB_OK | MB_ICONSTOP},
      {"BothEmpty", "/x", "", "", "No data entered! Exiting from Bulk Encrypt!", "Data Entry Error",
       MB_OK | MB_ICONSTOP},
      {"DirectoryOfOneCharacter", "/", "secret", "secret",
       "No data entered! Exiting from Bulk Encrypt!", "Data Entry Error", MB_OK | MB_ICONSTOP},
      {"MismatchBeforeShortDirectory", "", "a", "b", "Passphrase mismatch.  Please try again.",
       "Entry Error", MB_OK | MB_ICONEXCLAMATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const HWND dialog = OkWith(c.directory, c.first, c.again);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, c.text);
    EXPECT_EQ(messages[0].caption, c.caption);
    EXPECT_EQ(messages[0].type, c.type);
    EXPECT_EQ(messages[0].owner, nullptr);
    ASSERT_NE(dialog, nullptr) << "the dialog stays open";
    EXPECT_EQ(harness::TextOf(dialog, kPassphrase), c.first);
    EXPECT_EQ(harness::TextOf(dialog, kPassphraseAgain), c.again);
    CloseDialog();
  }
  EXPECT_FALSE(Exists(Path("log")));
}

// Every character typed counts, up to the fields' 80 letters: entries that
// differ only after their 39th character are a mismatch, and a passphrase of
// 46 characters, or of 80 non-ASCII letters, reaches every PGP run whole.
TEST_F(DirEncrypt, EveryCharacterOfThePassphraseCounts) {
  const std::string long46 = std::string(39, 'p') + "-and-on";
  std::string letters80;
  for (int i = 0; i < 80; ++i) letters80 += "\u00f6";
  const struct {
    const char* name;
    std::string first, again, used;  // used: empty for the mismatch
  } cases[] = {
      {"DifferentAfter39", std::string(39, 'p') + std::string(21, 'a'),
       std::string(39, 'p') + std::string(21, 'b'), ""},
      {"FortySixCharacters", long46, long46, long46},
      {"EightyNonAsciiLetters", letters80, letters80, letters80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fs::u8path(data_));
    dos::remove(Path("log"));
    WriteFile(Data("a.txt"), "a");
    messages.clear();
    const HWND dialog = OkWith(data_, c.first, c.again);
    if (c.used.empty()) {
      ASSERT_EQ(MessageTexts().size(), 1u);
      EXPECT_EQ(MessageTexts()[0], "Passphrase mismatch.  Please try again.");
      EXPECT_NE(dialog, nullptr);
      EXPECT_FALSE(Exists(Path("log")));
      CloseDialog();
      continue;
    }
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(ReadFile(Path("log")), "[-cw][+verbose=0][+batchmode][a.txt] pass=[" + c.used +
                                         "]\n[-esmw][+encrypttoself=on][passwd.txt]\n");
    EXPECT_EQ(ReadFile(Data("passwd.pgp")), c.used);
  }
}

// ---- The runs ------------------------------------------------------------------

TEST_F(DirEncrypt, EveryPlainFileIsEncryptedAndTheOthersAreLeftAndNamed) {
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"b file.txt", "bee"},       {"\u00fcn\u00ef c\u00f6d\u00e9.txt", "unicode"},
      {"100% \"q\".txt", "quote"}, {"-dash.doc", "dash"},
      {"README", "readme"},        {"dup.doc", "first dup"}};
  for (const auto& [name, text] : plain) WriteFile(Data(name), text);
  const std::vector<std::string> left = {"dup.txt",  "x.asc",   "old.pgp", "note.txt",
                                         "note.pgp", ".hidden", "link.txt"};
  for (const std::string& name : left) {
    if (name != "link.txt") WriteFile(Data(name), "left " + name);
  }
  WriteFile(Data("sub dir/inner.txt"), "inner");
  fs::create_symlink(fs::u8path(Data("b file.txt")), fs::u8path(Data("link.txt")));
  std::vector<std::string> status;
  SetJobStatusHook([&status](const std::string& text) { status.push_back(text); });

  EXPECT_EQ(OkWith(data_, kPhrase, kPhrase), nullptr) << "a run that took place closes it";

  for (const auto& [name, text] : plain) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Exists(Data(name)));
    EXPECT_EQ(ReadFile(Data(EncryptedName(name))), "encrypted:" + text);
  }
  for (const std::string& name : left) {
    if (name == "link.txt") continue;
    EXPECT_EQ(ReadFile(Data(name)), "left " + name) << name;
  }
  EXPECT_EQ(ReadFile(Data("sub dir/inner.txt")), "inner");
  EXPECT_TRUE(fs::is_symlink(fs::u8path(Data("link.txt"))));
  EXPECT_EQ(ReadFile(Data("passwd.pgp")), kPhrase);
  for (const char* gone : {"passwd.txt", "blkencpt.bat", "tavrin3.bat", "tavrin$$.tmp"})
    EXPECT_FALSE(Exists(Data(gone))) << gone;
  EXPECT_EQ(dos::getcurdir(), home_dir);

  // Each file once (several at a time), the passphrase through PGPPASSFD
  // only; then the passphrase's job.
  std::vector<std::string> runs;
  std::istringstream log(ReadFile(Path("log")));
  for (std::string line; std::getline(log, line);) runs.push_back(line);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back(), "[-esmw][+encrypttoself=on][passwd.txt]");
  runs.pop_back();
  std::sort(runs.begin(), runs.end());
  std::vector<std::string> expected;
  for (const char* name : {"./-dash.doc", "100% \"q\".txt", "README", "b file.txt", "dup.doc",
                           "\u00fcn\u00ef c\u00f6d\u00e9.txt"})
    expected.push_back(std::string("[-cw][+verbose=0][+batchmode][") + name + "] pass=[" + kPhrase +
                       "]");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(runs, expected);

  ASSERT_EQ(MessageTexts().size(), 4u);
  EXPECT_EQ(MessageTexts()[0],
            "Please wait while program encrypts.  This may take some time. Thank you.");
  EXPECT_EQ(MessageTexts()[1], "Now Encrypting all files in directory.  Please wait.");
  EXPECT_EQ(messages[1].caption, "Encrypting");
  EXPECT_EQ(MessageTexts()[2],
            "Tavrin will now encrypt the passphrase used. Please remember to add your name when "
            "asked.");
  EXPECT_EQ(MessageTexts()[3],
            "Encrypted 6 of 12 plain files in \"" + data_ +
                "\".\n\nLeft as they were (6):"
                "\n  dup.txt: would be encrypted into \"dup.pgp\", as \"dup.doc\" is"
                "\n  link.txt: is a symbolic link"
                "\n  note.pgp: is already a PGP file"
                "\n  note.txt: has its encrypted copy \"note.pgp\" already"
                "\n  old.pgp: is already a PGP file"
                "\n  x.asc: is already a PGP file"
                "\n\nThe passphrase is kept in \"passwd.pgp\", encrypted for your own key.");
  EXPECT_EQ(progress_.front(), "0/6 Encrypted 0 of 6 files.");
  EXPECT_EQ(progress_.back(), "6/6 Encrypted 6 of 6 files.");
  EXPECT_TRUE(std::is_sorted(
      progress_.begin(), progress_.end(),
      [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); }));
  EXPECT_EQ(status.back(), "Directory encryption of \"" + data_ +
                               "\": 6 encrypted, 6 skipped, 0 not encrypted; passphrase kept in "
                               "passwd.pgp.");
}

TEST_F(DirEncrypt, OnlyAWholeSuccessIsCalledComplete) {
  WriteFile(Data("a.txt"), "a");
  WriteFile(Data("b.txt"), "b");
  EXPECT_EQ(OkWith(data_, "secret", "secret"), nullptr);
  EXPECT_EQ(MessageTexts().back(), "Process is complete. The directory is now encrypted");
  EXPECT_EQ(messages.back().caption, "");

  // A PGP that fails: the file stays plain and the message says why.
  WriteFile(Data("c.txt"), "c");
  WriteFile(Data("d.txt"), "d");
  dos::remove(Data("passwd.pgp"));
  InstallPgp(
      "#!/bin/sh\ncase \"$4\" in c.txt) echo '22 Encryption error. Nothing was written.' "
      "> /proc/$$/fd/$PGPRESULTFD; exit 22;; esac\n" +
      std::string(kStandIn).substr(10));
  messages.clear();
  EXPECT_EQ(OkWith(data_, "secret", "secret"), nullptr);
  EXPECT_EQ(ReadFile(Data("c.txt")), "c");
  EXPECT_EQ(ReadFile(Data("d.pgp")), "encrypted:d");
  EXPECT_EQ(MessageTexts().back(),
            "Encrypted 1 of 4 plain files in \"" + data_ +
                "\".\n\nLeft as they were (2):"
                "\n  a.pgp: is already a PGP file\n  b.pgp: is already a PGP file"
                "\n\nNot encrypted, as PGP failed (1):"
                "\n  c.txt: Encryption error. Nothing was written."
                "\n\nThe passphrase is kept in \"passwd.pgp\", encrypted for your own key.");
}

// The passphrase counts as kept only when PGP says it wrote "passwd.pgp":
// a run that ends with 0 but says nothing (cut short before its last
// words, or no PGP at all) leaves the user told to remember it.
TEST_F(DirEncrypt, PassphraseIsKeptOnlyWithPgpsWordForIt) {
  std::string silent = kStandIn;
  const std::string stated =
      " &&\n    echo \"0 Wrote the encrypted file 'passwd.pgp'.\" > \"/proc/$$/fd/$PGPRESULTFD\"";
  ASSERT_NE(silent.find(stated), std::string::npos);
  silent.erase(silent.find(stated), stated.size());
  InstallPgp(silent);
  WriteFile(Data("a.txt"), "a");
  EXPECT_EQ(OkWith(data_, "secret", "secret"), nullptr);
  EXPECT_EQ(ReadFile(Data("a.pgp")), "encrypted:a");
  EXPECT_EQ(MessageTexts().back(),
            "Encrypted 1 of 1 plain files in \"" + data_ +
                "\".\n\nThe passphrase was not kept: PGP failed: PGP ended without saying what it "
                "did, so the job may not be done. Remember it: nothing else decrypts these files.");
}

// Nothing runs, and nothing changes, where the run cannot be done; the
// dialog stays open to correct the entry.
TEST_F(DirEncrypt, DirectoryThatCannotBeDoneIsRefusedBeforeAnythingRuns) {
  WriteFile(Path("elsewhere/a.txt"), "a");
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string directory, text;
  } cases[] = {
      {"NoFullPath", [] {}, "my f\u00efles",
       "\"my f\u00efles\" is no full path. Type the directory's whole path, beginning with "
       "\"/\". Nothing was encrypted."},
      {"Missing", [] {}, Path("missing"),
       "The directory \"" + Path("missing") +
           "\" cannot be opened (No such file or directory). Nothing was encrypted."},
      {"EarlierPassphrase", [this] { WriteFile(Data("passwd.pgp"), "old"); }, data_,
       "The directory already holds \"passwd.pgp\", from an earlier run. Move it elsewhere (and "
       "keep it: it is the passphrase of the files encrypted then), then try again. Nothing was "
       "encrypted."},
      {"PassphraseFileThere", [this] { WriteFile(Data("passwd.txt"), "mine"); }, data_,
       "The directory already holds \"passwd.txt\", from an earlier run. Move it elsewhere (and "
       "keep it: it is the passphrase of the files encrypted then), then try again. Nothing was "
       "encrypted."},
      {"OwnFileCalledLikeTheBatch", [this] { WriteFile(Data("blkencpt.bat"), "my own"); }, data_,
       "The directory cannot be encrypted here: \"blkencpt.bat\" is already there and is not a "
       "file of velk30's jobs (move or rename it, and try again). Nothing was encrypted."},
      {"OwnFileCalledLikeTheSecondBatch", [this] { WriteFile(Data("tavrin3.bat"), "mine"); }, data_,
       "The directory cannot be encrypted here: \"tavrin3.bat\" is already there and is not a "
       "file of velk30's jobs (move or rename it, and try again). Nothing was encrypted."},
      {"OwnFileCalledLikeTheSemaphore", [this] { WriteFile(Data("tavrin$$.tmp"), "data"); }, data_,
       "The directory cannot be encrypted here: \"tavrin$$.tmp\" is already there and is not a "
       "file of velk30's jobs (move or rename it, and try again). Nothing was encrypted."},
      {"NoPlainFiles",
       [this] {
         WriteFile(Data(".hidden"), "h");
         WriteFile(Data("sub/inner.txt"), "i");
         WriteFile(Data("old.pgp"), "o");
       },
       data_,
       "There are no plain files to encrypt in \"" + data_ +
           "\".\n\nLeft as they were (1):\n  old.pgp: is already a PGP file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fs::u8path(data_));
    QDir().mkpath(QString::fromStdString(data_));
    WriteFile(Data("plain.txt"), "plain");
    if (std::string(c.name) == "NoPlainFiles") dos::remove(Data("plain.txt"));
    c.prepare();
    const auto before = Entries();
    messages.clear();
    const HWND dialog = OkWith(c.directory, "secret", "secret");
    ASSERT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(MessageTexts()[1], c.text);
    EXPECT_EQ(messages[1].caption, kCaption);
    EXPECT_NE(dialog, nullptr);
    EXPECT_EQ(Entries(), before);
    for (const std::string& name : before) {
      if (name == "plain.txt" || name.ends_with(".bat") || name.ends_with(".tmp")) {
        EXPECT_NE(ReadFile(Data(name)), "") << name;
      }
    }
    EXPECT_FALSE(Exists(Path("log")));
    EXPECT_EQ(dos::getcurdir(), home_dir);
    EXPECT_FALSE(win::IsJobRunning());
    CloseDialog();
  }
  EXPECT_EQ(ReadFile(Path("elsewhere/a.txt")), "a");
}

// A "passwd.txt" pipe that a stopped run left is removed, with a message,
// and the run goes on; a real "passwd.txt" is kept and refused above.
TEST_F(DirEncrypt, PipeLeftByAStoppedRunIsRemovedWithAMessage) {
  WriteFile(Data("a.txt"), "a");
  ASSERT_EQ(::mkfifo(Data("passwd.txt").c_str(), 0600), 0);
  EXPECT_EQ(OkWith(data_, "secret", "secret"), nullptr);
  ASSERT_GE(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[1],
            "\"passwd.txt\" was an empty pipe that an earlier run left behind when it was stopped "
            "before its passphrase was kept. It held nothing and was removed.");
  EXPECT_EQ(messages[1].caption, kCaption);
  EXPECT_EQ(ReadFile(Data("a.pgp")), "encrypted:a");
  EXPECT_EQ(ReadFile(Data("passwd.pgp")), "secret");
  EXPECT_EQ(MessageTexts().back(), "Process is complete. The directory is now encrypted");
}

// Cancel in the progress box once one run per processor is going: those
// files are finished, no further one is started, and every file is either
// plain or encrypted.
TEST_F(DirEncrypt, CancelStopsAfterTheCurrentFiles) {
  const int runs = BulkParallelRuns();
  std::vector<std::string> names;
  for (int i = 0; i < runs + 2; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    names.push_back(name);
    WriteFile(Data(name), name);
  }
  WriteFile(Path("hold"), "");  // each run waits for "go", so none ends before it
  bool cancelled = false;
  onProgress_ = [&](const std::string& text) {
    cancelled = cancelled || text.ends_with("Now encrypting: " + names[runs - 1]);
    return cancelled;
  };
  QTimer release;  // lets the runs go on once the stop was asked
  QObject::connect(&release, &QTimer::timeout, [&] {
    if (cancelled) WriteFile(Path("go"), "");
  });
  release.start(20);
  EXPECT_EQ(OkWith(data_, "secret", "secret"), nullptr);
  for (int i = 0; i < runs + 2; ++i) {
    SCOPED_TRACE(names[i]);
    if (i < runs) {
      EXPECT_EQ(ReadFile(Data(EncryptedName(names[i]))), "encrypted:" + names[i]);
      EXPECT_FALSE(Exists(Data(names[i])));
    } else {
      EXPECT_EQ(ReadFile(Data(names[i])), names[i]);
      EXPECT_FALSE(Exists(Data(EncryptedName(names[i]))));
    }
  }
  EXPECT_EQ(MessageTexts().back(),
            "Encrypted " + std::to_string(runs) + " of " + std::to_string(runs + 2) +
                " plain files in \"" + data_ + "\".\n\nNot encrypted, as the run was stopped (2):" +
                "\n  " + names[runs] + ": still plain\n  " + names[runs + 1] +
                ": still plain\n\nThe passphrase is kept in \"passwd.pgp\", encrypted for your "
                "own key.");
  EXPECT_FALSE(Exists(Data("tavrin$$.tmp")));
}

// While the passphrase is held the program cannot be dumped and writes no
// core file; afterwards both are as before, and every copy is wiped.
TEST_F(DirEncrypt, PassphraseIsHeldUndumpableAndWipedAfterUse) {
  WriteFile(Data("a.txt"), "a");
  const int dumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  rlimit coreBefore{};
  ::getrlimit(RLIMIT_CORE, &coreBefore);
  int dumpableDuring = -1;
  rlim_t coreDuring = 1;
  int secondRuns = 0;
  onProgress_ = [&](const std::string&) {
    dumpableDuring = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    coreDuring = core.rlim_cur;
    harness::Click(dialog_, IDOK);  // a second Ok during the run
    ++secondRuns;
    return false;
  };
  std::string fieldsAtTheEnd = "unread";
  win::SetMessageBoxHook([&](const win::MessageBoxCall& call) {
    messages.push_back(call);
    if (call.text.rfind("Process is complete", 0) == 0)
      fieldsAtTheEnd =
          harness::TextOf(dialog_, kPassphrase) + "|" + harness::TextOf(dialog_, kPassphraseAgain);
    return IDOK;
  });
  EXPECT_EQ(OkWith(data_, kPhrase, kPhrase), nullptr);
  EXPECT_EQ(dumpableDuring, 0);
  EXPECT_EQ(coreDuring, 0u);
  EXPECT_GT(secondRuns, 0);
  const std::vector<std::string> told = MessageTexts();
  EXPECT_EQ(
      std::count(told.begin(), told.end(), "Now Encrypting all files in directory.  Please wait."),
      1);
  EXPECT_EQ(fieldsAtTheEnd, "|");
  for (const std::string* phrase : {&pPhrase1, &pPhrase2}) {
    EXPECT_TRUE(phrase->empty());
    const std::string_view buffer(phrase->data(), phrase->capacity());
    EXPECT_EQ(buffer.find_first_not_of('\0'), std::string_view::npos);
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), dumpableBefore);
  rlimit coreAfter{};
  ::getrlimit(RLIMIT_CORE, &coreAfter);
  EXPECT_EQ(coreAfter.rlim_cur, coreBefore.rlim_cur);
}

// The batch for the worked example's kind of directory, as written.
TEST_F(DirEncrypt, BatchHoldsOneLinePerFileAndNoPassphrase) {
  WriteFile(Data("A.TXT"), "a");
  WriteFile(Data("B.DOC"), "b");
  WriteFile(Data("my \"100%\" n\u00f6te.txt"), "c");
  dos::chdir(data_);
  const BulkPlan plan = PlanBulkEncryption();
  EXPECT_EQ(plan.batchText,
            " @ECHO OFF\n PGP -cw +verbose=0 +batchmode A.TXT\n"
            " PGP -cw +verbose=0 +batchmode B.DOC\n"
            " PGP -cw +verbose=0 +batchmode \"my \"^\"\"100%%\"^\"\" n\u00f6te.txt\"\n"
            " del tavrin$$.tmp \n");
  dos::chdir(home_dir);
}

}  // namespace
