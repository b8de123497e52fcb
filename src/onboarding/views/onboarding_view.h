#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace nimbar {

class NimbarOnboarding;
class NimbarOnboardingButton;

// The first-run window's root view: the welcome screen, or the card of the
// flow's current step with its heading, content and footer of step dots and
// buttons. It keeps no state: it rebuilds from the flow on every change,
// and each button calls one of the flow's actions. Return presses the
// card's default button, Escape its cancel button.
class NimbarOnboardingView : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingView(NimbarOnboarding& flow, QWidget* parent = nullptr);

  // Rebuilds the screen of the flow's step.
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
  void addConnect(QVBoxLayout* box);
  void addAccess(QVBoxLayout* box);
  void addAccessBox(QVBoxLayout* box);
  void addFirst(QVBoxLayout* box);
  void addFooter(QVBoxLayout* box, const std::vector<NimbarOnboardingButton*>& primary);
  NimbarOnboardingButton* button(int style, const std::string& text, std::function<void()> action);

  NimbarOnboarding& flow_;
  QWidget* screen_ = nullptr;
  NimbarOnboardingButton* defaultButton_ = nullptr;
  NimbarOnboardingButton* cancelButton_ = nullptr;
};

}  // namespace nimbar
