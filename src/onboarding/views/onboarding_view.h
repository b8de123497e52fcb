#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace nimbar {

class NimbarOnboarding;
class NimbarOnboardingButton;
class NimbarOnboardingDots;
class NimbarOnboardingSceneBars;
class NimbarOnboardingSceneText;
class NimbarTween;

// The first-run window's root view: the welcome screen, or the card of the
// flow's current step with its heading, content and footer of step dots and
// buttons. It keeps no state: it rebuilds from the flow on every change,
// and each button calls one of the flow's actions. The demo's card alone is
// built once and then takes the playing demo's texts in place, so that its
// buttons stay what a press or the keyboard is on. Return presses the
// card's default button, Escape its cancel button.
class NimbarOnboardingView : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingView(NimbarOnboarding& flow, QWidget* parent = nullptr);
  ~NimbarOnboardingView() override;

  // Rebuilds the screen of the flow's step (the demo's card: updates it).
  void rebuild();
  // The window width of a step: the card plus its 32-point margins.
  static int stepWidth(int step);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildWelcome();
  QWidget* buildCard();
  void addDemo(QVBoxLayout* box);
  void refreshDemo();
  void addConnect(QVBoxLayout* box);
  void addAccess(QVBoxLayout* box);
  void addAccessBox(QVBoxLayout* box);
  void addFirst(QVBoxLayout* box);
  // The step dots, Back and `primary`; gives Back.
  NimbarOnboardingButton* addFooter(QVBoxLayout* box, const std::vector<NimbarOnboardingButton*>& primary);
  NimbarOnboardingButton* button(int style, const std::string& text, std::function<void()> action);
  NimbarOnboardingDots* dots() const;

  NimbarOnboarding& flow_;
  QWidget* screen_ = nullptr;
  NimbarOnboardingButton* defaultButton_ = nullptr;
  NimbarOnboardingButton* cancelButton_ = nullptr;
  int builtStep_ = -1;
  // The demo card's parts that change while it plays.
  struct DemoParts {
    QLabel* counter = nullptr;
    NimbarOnboardingSceneText* texts = nullptr;
    NimbarOnboardingSceneBars* bars = nullptr;
    NimbarOnboardingButton* skip = nullptr;
    NimbarOnboardingButton* pause = nullptr;
    NimbarOnboardingButton* next = nullptr;
    NimbarOnboardingButton* back = nullptr;
    int scene = -1;
  } demo_;
  std::unique_ptr<NimbarTween> textFade_;
};

}  // namespace nimbar
