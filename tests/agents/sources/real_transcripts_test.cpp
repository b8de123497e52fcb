// Transcripts recorded from the real Claude Code, Codex and Gemini CLI (one
// prompt, one shell call, one reply; the home path replaced), read the way
// the session view reads them. The realclient test reruns the tools.
#include "agents/sources/transcript_read.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace nimbar;
using Role = AgentTranscriptItem::Role;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/sources/fixtures";

bool has(const std::vector<AgentTranscriptItem>& items, Role role, const std::string& part) {
  return std::any_of(items.begin(), items.end(),
                     [&](const auto& item) { return item.role == role && item.text.find(part) != std::string::npos; });
}

}  // namespace

TEST(RealTranscripts, EachToolGivesPromptToolAndReply) {
  test::TempHome home;
  struct Case {
    std::string file, tool;
  };
  // Codex names its command "cmd", which the tool detail does not read.
  for (const Case& c : {Case{"claude.jsonl", "Bash  echo hi"}, Case{"codex.jsonl", "exec_command"},
                        Case{"gemini.jsonl", "echo hi"}}) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> paths = {(kFixtures / c.file).string()};
    if (c.file == "codex.jsonl") {  // the compressed rollout form, made by the zstd program
      const auto zst = home / "codex.jsonl.zst";
      ASSERT_EQ(std::system(("zstd -q -f " + paths[0] + " -o " + zst.string()).c_str()), 0);
      paths.push_back(zst.string());
    }
    for (const auto& path : paths) {
      const auto items = agentTranscriptItems(path);
      EXPECT_TRUE(has(items, Role::user, "Say hi from the shell")) << path;
      EXPECT_TRUE(has(items, Role::tool, c.tool)) << path;
      EXPECT_TRUE(has(items, Role::assistant, "All done.")) << path;
    }
  }
}
