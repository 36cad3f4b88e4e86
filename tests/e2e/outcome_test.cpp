// The outcome of a job in velk30's own window: after the job the status
// line says in plain words what PGP did, and a failure is also told in a
// message box owned by the dialog that ran the job. The chain is the real
// one (dialogs, dosbat, pgp, gpg), offscreen.
#include "e2e.h"

#include "app/velk30.h"
#include "harness.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"

namespace e2e {
namespace {

constexpr const char* kRunningText = "PGP is running in its window. Finish that job first.";

class JobOutcome : public EndToEnd {
 protected:
  // Runs the signed encryption; `spoil` runs on the filled dialog before
  // Ok. Notes the status line while the job runs, after a refused command,
  // and once it is over.
  void Encrypt(const std::function<void()>& spoil = {}) {
    Moments moments;
    moments.dialogFilled = [&](HWND dialog) {
      dialog_ = dialog;
      if (spoil) spoil();
    };
    moments.jobStarted = [this] {
      if (!win::IsJobRunning()) return;
      harness::Click(dialog_, IDOK);  // a second Ok while the job runs
      statusDuring_ = VWGETSTATUSTEXT(hWmyhndl);
    };
    moments.jobDone = [this](TWindow& main) { statusAfter_ = VWGETSTATUSTEXT(main.HWindow); };
    EncryptForBobSignedByAlice(moments);
  }

  HWND dialog_ = nullptr;
  std::string statusDuring_, statusAfter_;
};

TEST_F(JobOutcome, SuccessNamesTheFileWritten) {
  Encrypt();
  ASSERT_TRUE(fs::exists(encrypted_));
  EXPECT_EQ(statusDuring_, kRunningText);
  EXPECT_EQ(statusAfter_,
            "PGP finished: Wrote the signed and encrypted file '" + encrypted_.string() + "'.");
}

TEST_F(JobOutcome, FailureSaysWhyAndThatNothingWasWritten) {
  std::vector<win::MessageBoxCall> boxes;
  win::SetMessageBoxHook([&boxes](const win::MessageBoxCall& call) {
    boxes.push_back(call);
    return IDOK;
  });
  Encrypt([this] { harness::Type(dialog_, kSecondField, "nob\u00f6dy"); });  // no such key
  const std::string why = "Key matching userid 'nob\u00f6dy' not found";
  EXPECT_EQ(statusAfter_.rfind("PGP failed: " + why, 0), 0u) << statusAfter_;
  EXPECT_NE(statusAfter_.find("Nothing was written."), std::string::npos) << statusAfter_;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind(why, 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("\n\nPGP's exit code: 21."), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].owner, dialog_);
  EXPECT_FALSE(fs::exists(encrypted_));
}

}  // namespace
}  // namespace e2e
