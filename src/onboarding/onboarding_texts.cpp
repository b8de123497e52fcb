/*
 * Turns the flow's state, handed in as counts, flags or a session, into the words on its cards.
 * The functions keep nothing between calls, so a changed state shows only when the caller asks
 * again. Each L() call takes the Chinese text first and the English one second, and both must say
 * the same. Where several states could apply, the first test that matches wins, so the order of
 * the tests is their priority.
 */
#include "onboarding/onboarding_texts.h"

#include "agents/record/agent_session.h"


#include "core/language.h"

namespace nimbar {

namespace {

// The wording follows what a click does: ticking before the first connect, connecting or
// disconnecting at once after it.
std::string foundSubtitle(int total, bool connectedOnce) {
  const std::string n = std::to_string(total);
  if (!connectedOnce)
    return L("在这台电脑上找到 " + n + " 个。勾上要连接的，它们的会话会出现在 Nimbar 上。",
             "Found " + n + " on this computer. Keep the ones you want ticked; their sessions show up in the nimbar.");
  return L("在这台电脑上找到 " + n + " 个。点一下就能接上或断开，随时可以改。",
           "Found " + n + " on this computer. Click one to connect or disconnect it, as often as you like.");
}

}  // namespace

NimbarOnboardingHeading nimbarConnectHeading(int total, int connected, bool connectedOnce) {
  const std::string kicker = L("连接", "Connect");
  // Must come first: with 0 of 0, the test for connected == total below would hold and claim that
  // all agents are connected.
  if (total == 0)
    return {kicker, L("还没找到 AI 助手", "No AI agents found yet"),
            L("装好 Claude Code、Codex 等助手后，在设置 → 集成里连接即可。",
              "Install Claude Code, Codex or another agent, then connect it in Settings → Integrations.")};
  // Before the first connect the connected count is left out, even if some tools are connected
  // already.
  if (!connectedOnce)
    return {kicker, L("连接你的 AI 助手", "Connect your AI agents"), foundSubtitle(total, false)};
  // With 3 tools after the first connect, 3 connected gives the "are connected" title, while 1
  // gives "1 of 3 agents connected".
  if (connected == total)
    return {kicker, L("你的 AI 助手已连接", "Your AI agents are connected"), foundSubtitle(total, true)};
  const std::string c = std::to_string(connected);
  return {kicker, L("已连接 " + c + " 个助手", c + " of " + std::to_string(total) + " agents connected"),
          foundSubtitle(total, true)};
}

std::string nimbarConnectButtonLabel(int pending, bool connecting) {
  // A running connect hides the count, so `pending` matters only while idle; 0 reads "Connect 0".
  if (connecting) return L("连接中…", "Connecting…");
  const std::string n = std::to_string(pending);
  return L("连接 " + n + " 个", "Connect " + n);
}

std::string nimbarDemoCounter(int scene) {
  const std::string n = std::to_string(scene + 1);
  // The 4 is part of the text and has to match the four scene times in
  // nimbarOnboardingSceneSeconds. The scene is not clamped here, so callers pass 0 to 3.
  return L("演示 " + n + " / 4", "Demo " + n + " of 4");
}

std::string nimbarStepDotsLabel(int index, int count) {
  const std::string n = std::to_string(index + 1);
  const std::string total = std::to_string(count);
  return L("第 " + n + " 步，共 " + total + " 步", "Step " + n + " of " + total);
}

NimbarOnboardingHeading nimbarFirstHeading(bool sessionFound, bool waiting) {
  // A found session wins over `waiting`, so both flags may be set at once.
  if (sessionFound)
    return {L("已连上", "Connected"), L("接上了，以后都在这里", "You're all set"),
            L("刚开的会话已经出现在 Nimbar 上。需要你的时候，Nimbar 会弹出来。",
              "Your new session is in the nimbar. It pops up whenever an agent needs you.")};
  if (waiting)
    return {L("快好了", "Almost there"), L("开一个真实会话试试", "Try a real session"),
            L("在任意终端里运行下面这句。已经开着的会话，重新开一个才会被接上。",
              "Run this in any terminal. Sessions that were already open connect once you start a new one.")};
  return {L("快好了", "Almost there"), L("先连接一个 AI 助手", "Connect an AI agent first"),
          L("没有连接助手，Nimbar 上就不会出现会话。随时可以在设置 → 集成里连接。",
            "Sessions only show up once an agent is connected. You can do it anytime in Settings → Integrations.")};
}

// Only the title depends on the grant; the subtitle explains the permission either way.
NimbarOnboardingHeading nimbarAccessHeading(bool granted) {
  return {L("辅助功能", "Accessibility"),
          granted ? L("已经可以直达窗口了", "Jumping is all set")
                  : L("点一下，回到准确的窗口", "One click, the right window"),
          L("点 Nimbar 上的会话时，Zarn Nimbar 需要辅助功能权限，才能切到那个桌面、把那个窗口抬到最前。",
            "To switch to the right desktop and bring the exact window forward, Zarn Nimbar needs Accessibility "
            "access.")};
}

NimbarAccessBox nimbarAccessBox(bool stale, bool requested, bool granted) {
  // The grant beats the other flags: a user who came back without it and allowed it later sees no
  // box, though `stale` and `requested` may still be set.
  if (granted) return NimbarAccessBox::none;
  if (stale) return NimbarAccessBox::stale;
  return requested ? NimbarAccessBox::waiting : NimbarAccessBox::none;
}

std::string nimbarFirstSessionName(const AgentSession& session) {
  // Tests whether a title is set, not whether it has text; the folder name stands in only for a
  // missing title.
  if (session.title) return *session.title;
  return agentFolder(session.cwd);
}

std::string nimbarFirstSessionLine(const AgentSession& session) {
  // Prompt and terminal are plain strings, so here empty means missing and the next choice is
  // tried.
  if (!session.prompt.empty()) return session.prompt;
  if (!session.terminal.empty()) return session.terminal;
  return L("新会话", "New session");
}

}  // namespace nimbar
