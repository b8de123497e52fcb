// The AI commit-message request from the board through a real panel model
// to a recording host callback: the JSON sent, answers, errors, the 70 s
// time-out, late acks, a second press, and the limits of the diff.
#include "board_fixture.h"
#include "hostile_inputs.h"

#include "core/language.h"
#include "core/text_count.h"
#include "git/engine/git_ai.h"
#include "model/git_link.h"
#include "model/nimbar_model.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

namespace {

// The host callback is a plain function with no fixture to write to, so the messages go into this
// static. It outlives each test, which is why SetUp clears it.
std::vector<nlohmann::json>& sent() {
  static std::vector<nlohmann::json> messages;
  return messages;
}

void record(const char* json) { sent().push_back(nlohmann::json::parse(json)); }

}  // namespace

// Gives each test a repository with two commits, a board open on it and a panel model whose
// outgoing messages are recorded. A request runs from the board through its link to the model and
// on to record; ack hands an answer back to the model, which passes it to the board.
class GitAIRequest : public ::testing::Test, public BoardFixture {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    sent().clear();
    // The model shares the fixture's clock, so clock.advance is what brings on the time-out.
    model = std::make_unique<NimbarModel>(&record, NimbarModelHooks{}, &clock);
    NimbarSnapshot snapshot = NimbarSnapshot::empty();
    // The number the request has to carry. Revision 0 would count as a workspace that isn't ready.
    snapshot.revision = 3;
    model->snapshot = snapshot;
    // Cleared a second time, so that nothing sent while the model was set up is taken for a
    // request.
    sent().clear();
    repo = box.makeRepo("ai");
    box.commitFile(repo, "a.txt", "a\n", "first subject");
    box.commitFile(repo, "b.txt", "b\n", "second subject");
    open(repo);
  }
  // The path is stored before the board is made. The link is then replaced as a whole, which drops
  // the fixture's fake sessions and preview callbacks, and only after that does the first refresh
  // run.
  void open(const std::string& path) {
    store.set(gitOpenReposKey, std::vector<std::string>{path});
    board = makeBoard();
    board->link = nimbarGitLink(*model);
    board->refresh();
    settle();
  }
  // Returns after a refresh has settled, so the board already knows the change when the test
  // presses generate. Unstaged, a tracked file becomes a changed one and a new file an untracked
  // one.
  void edit(const std::string& path, const std::string& text, bool stage) {
    writeText(fs::path(repo) / path, text);
    if (stage) box.git(repo, {"add", "--", path});
    board->refresh();
    settle();
  }
  // The reference points into the vector of sent messages and may dangle once another is recorded,
  // so tests that keep the request copy it.
  const nlohmann::json& pressAndWait() {
    // Counted before the press, because earlier steps may have left messages and the new one can
    // arrive later.
    const size_t before = sent().size();
    board->generateMessage();
    EXPECT_TRUE(waitUntil([&] { return sent().size() > before; }, 10000));
    return sent().back();
  }
  void ack(const nlohmann::json& extra) {
    nlohmann::json answer = extra;
    // The answer borrows the id of the latest request, so one must have been sent before.
    answer["requestId"] = sent().back()["requestId"];
    model->ack(answer.dump());
  }
  std::unique_ptr<NimbarModel> model;
  std::string repo;
};

TEST_F(GitAIRequest, StagedScopeSendsStagedChangesAndTakesTheReply) {
  // Both files differ from HEAD but only a.txt is in the index, so b.txt must show up neither in
  // the file list nor in the diff.
  edit("a.txt", "staged change\n", true);
  edit("b.txt", "unstaged change\n", false);
  const nlohmann::json request = pressAndWait();
  EXPECT_EQ(request["action"], "git-commit-message");
  EXPECT_EQ(request["revision"], 3);
  EXPECT_TRUE(request["requestId"].is_string());
  EXPECT_EQ(request["mode"], "staged");
  const auto& git = request["git"];
  EXPECT_EQ(git["branch"], "main");
  EXPECT_EQ(git["files"], nlohmann::json::array({"M a.txt"}));
  EXPECT_EQ(git["recent"], nlohmann::json::array({"second subject", "first subject"}));
  EXPECT_NE(git["diff"].get<std::string>().find("+staged change"), std::string::npos);
  EXPECT_EQ(git["diff"].get<std::string>().find("unstaged"), std::string::npos);
  EXPECT_EQ(git["truncated"], false);
  ASSERT_TRUE(board->generating);
  ack({{"reply", "Describe the change"}});
  EXPECT_EQ(board->message, "Describe the change");
  EXPECT_FALSE(board->generating);
}

TEST_F(GitAIRequest, ErrorsTimeOutAndLateAcks) {
  edit("a.txt", "x\n", true);
  pressAndWait();
  ack({{"error", "Companion is away"}});
  EXPECT_EQ(board->note, "Companion is away");
  pressAndWait();
  // An empty reply counts as a failure with a note, not as an empty message.
  ack({{"reply", ""}});
  EXPECT_EQ(board->note, "No commit message came back. Try again.");

  board->message = "kept";
  pressAndWait();
  // At 69 s the request is still open; another 1.5 s makes 70.5 and passes the 70 s limit.
  clock.advance(69);
  EXPECT_TRUE(board->generating);
  clock.advance(1.5);
  EXPECT_EQ(board->note, "The assistant took too long. Try again.");
  EXPECT_FALSE(board->generating);
  // This answer carries the id of the request that timed out. It must neither replace the message
  // nor stay behind in backgroundAcks.
  ack({{"reply", "too late"}});
  EXPECT_EQ(board->message, "kept");
  EXPECT_TRUE(model->backgroundAcks.empty());
}

TEST_F(GitAIRequest, SecondPressCancelsAndTheAnswerIsIgnored) {
  edit("a.txt", "x\n", true);
  board->message = "mine";
  pressAndWait();
  // While a request is open the same call cancels it, so the answer below belongs to a request
  // that is no longer awaited.
  board->generateMessage();
  EXPECT_FALSE(board->generating);
  ack({{"reply", "ignored"}});
  EXPECT_EQ(board->message, "mine");
}

TEST_F(GitAIRequest, NotReadyAndNothingToDescribe) {
  // Nothing has been edited yet: the staged scope asks for staging, while the wider scope finds
  // nothing to describe.
  board->generateMessage();
  EXPECT_EQ(board->note, "Stage the files to commit first, or switch the scope to all changes");
  board->setAIAllChanges(true);
  board->generateMessage();
  EXPECT_EQ(board->note, "No changes to describe");
  edit("a.txt", "x\n", true);
  NimbarSnapshot snapshot = NimbarSnapshot::empty();
  snapshot.revision = 0;
  model->snapshot = snapshot;
  board->generateMessage();
  // The refusal may come after the call returns, so the note is read only once generating has
  // dropped.
  EXPECT_TRUE(waitUntil([&] { return !board->generating; }, 10000));
  EXPECT_EQ(board->note, "The workspace isn't ready yet. Try again shortly.");
  EXPECT_TRUE(sent().empty());
}

TEST_F(GitAIRequest, UntrackedFilesWithPolicyAlwaysAndTheFallbackCard) {
  edit("new file.txt", "hello untracked\n", false);
  // The length of 3 keeps the NUL byte in the file, and the diff is expected to name it as binary
  // instead of quoting it.
  edit("bin.dat", std::string("a\0b", 3), false);
  // Made without a refresh of its own; the edit that follows lets the board see it.
  fs::create_symlink("/etc/hostname", fs::path(repo) / "link");
  edit("a.txt", "a\n", false);
  board->generateMessage();
  // With nothing staged and no policy stored, the press raises a card instead of sending a
  // request. Answering never stores that choice, and the next press then ends in a note.
  ASSERT_TRUE(board->prompt);
  EXPECT_EQ(board->prompt->title, "Generate from all changes?");
  board->resolvePrompt(board->prompt->id, GitFallbackChoice::never);
  EXPECT_EQ(store.string(gitAIUnstagedKey), "never");
  board->generateMessage();
  EXPECT_EQ(board->note, "Stage files first, or enable generating from Changes in Git Settings");

  board->setAIUnstagedPolicy(GitFallbackPolicy::always);
  const nlohmann::json request = pressAndWait();
  EXPECT_EQ(request["mode"], "all");
  const std::string diff = request["git"]["diff"];
  EXPECT_NE(diff.find("\n\n--- Untracked: new file.txt ---\nhello untracked\n"), std::string::npos) << diff;
  EXPECT_NE(diff.find("--- Untracked: bin.dat ---\n[Binary file]"), std::string::npos);
  EXPECT_NE(diff.find("--- Untracked: link ---\n[Symbolic link; target contents were not read]"), std::string::npos);
  const auto files = request["git"]["files"];
  EXPECT_NE(std::find(files.begin(), files.end(), "U new file.txt"), files.end());
}

// An untracked file that is no regular file is left out of the context,
// and the read returns: opening a FIFO nobody writes would wait for good.
TEST(GitAIContext, AnUntrackedFileThatIsNoFileIsLeftOut) {
  for (auto kind : {NotAFile::fifo, NotAFile::folder}) {
    SCOPED_TRACE(notAFileName(kind));
    GitSandbox box;
    const auto repo = box.makeRepo("odd");
    box.commitFile(repo, "a.txt", "a\n");
    placeNotAFile(fs::path(repo) / "odd", kind);
    writeText(fs::path(repo) / "note.txt", "hello\n");
    GitStatus status;
    // The status is filled in by hand, so the odd entry reaches gitAIContext whatever git itself
    // would list.
    status.changes = {{"odd", std::nullopt, "U", false}, {"note.txt", std::nullopt, "U", false}};
    // The lambda shares this result and copies its inputs, so a read that never returned would not
    // be left holding references to locals that are gone.
    auto context = std::make_shared<std::pair<std::string, bool>>();
    ASSERT_TRUE(returnsAtAll([context, status, repo] { *context = gitAIContext(status, true, repo); }));
    EXPECT_EQ(context->first.find("--- Untracked: odd ---"), std::string::npos) << context->first;
    EXPECT_NE(context->first.find("--- Untracked: note.txt ---\nhello\n"), std::string::npos) << context->first;
  }
}

TEST_F(GitAIRequest, UnbornRepositoryAndTheDiffLimit) {
  // The board still shows the repository from SetUp, so open runs again. This one has no commits,
  // so recent must be an empty array rather than a missing key.
  repo = box.makeRepo("fresh");
  open(repo);
  // 20,000 letters exceed the limit, so the diff is cut to exactly 16,000 graphemes and truncated
  // is set.
  edit("big.txt", std::string(20000, 'x') + "\n", true);
  const nlohmann::json request = pressAndWait();
  EXPECT_EQ(request["git"]["recent"], nlohmann::json::array());
  EXPECT_EQ(request["git"]["truncated"], true);
  EXPECT_EQ(graphemeCount(request["git"]["diff"].get<std::string>()), 16000);
}
