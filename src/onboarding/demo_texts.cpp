/*
 * Supplies the title and subtitle of the demo's current scene in Chinese or English. Both methods
 * take the row for `scene_` from one table and let L() choose between its two texts.
 */
#include "onboarding/nimbar_onboarding.h"

#include "core/language.h"

#include <algorithm>

namespace nimbar {

namespace {

struct SceneText {
  const char* titleZh;
  const char* titleEn;
  const char* subtitleZh;
  const char* subtitleEn;
};

const SceneText& sceneText(int scene) {
  // Static, so the returned reference stays valid after the call.
  static const SceneText texts[] = {
      {"所有 AI 会话，汇集在 Nimbar 上", "Every AI session, in one nimbar",
       "终端、IDE 和桌面 App 里的会话都在这里：谁在跑、谁在等你，一眼看清。",
       "Sessions from terminals, IDEs and desktop apps gather here. See who's working and who's waiting on you."},
      {"有问题，直接在 Nimbar 上回答", "Answer right from the nimbar",
       "AI 需要你拿主意时，选一个答案就行，不用去找那个终端窗口。",
       "When an agent needs a decision, pick an answer here. No hunting for the terminal."},
      {"看清改动，再决定", "See the change, then decide",
       "工具、文件和改动都摆在眼前。试试点「允许」，或者等它自己继续。",
       "The tool, file and diff are right here. Try Allow, or let the demo continue."},
      {"做完马上知道，点一下回到原处", "Know when it's done, jump right back",
       "一轮做完 Nimbar 会亮起来；点会话就回到它所在的终端标签页或 IDE 窗口。",
       "The nimbar lights up when a turn finishes. Click the session to return to its terminal tab or IDE window."},
  };
  // An index outside the table takes the nearest row: -1 gives the first and 9 the last. The bound
  // 3 must agree with the number of rows and with the clamp in setScene().
  return texts[std::clamp(scene, 0, 3)];
}

}  // namespace

std::string NimbarOnboarding::demoTitle() const {
  const SceneText& t = sceneText(scene_);
  return L(t.titleZh, t.titleEn);
}

std::string NimbarOnboarding::demoSubtitle() const {
  const SceneText& t = sceneText(scene_);
  return L(t.subtitleZh, t.subtitleEn);
}

}  // namespace nimbar
