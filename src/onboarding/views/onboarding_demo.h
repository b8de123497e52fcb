#pragma once

#include "core/fd/unique_fd.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace nimbar {

class NimbarModel;
class NimbarOnboarding;
class NimbarShellState;
class SerialQueue;
struct AgentPendingRequest;

// The demo step's show: a private panel model (a preview model: nothing it
// changes is stored or sent) with three invented sessions, drawn by the
// ordinary panel views in a floating panel at the top centre of the screen.
// Scenes 1 and 2 post a real question and a real permission request, each
// with a reply channel over a socket pair whose far end the demo holds, so
// the user answers them through the real cards. Main thread only.
class NimbarOnboardingDemo {
 public:
  explicit NimbarOnboardingDemo(NimbarOnboarding& flow);
  ~NimbarOnboardingDemo();
  NimbarOnboardingDemo(const NimbarOnboardingDemo&) = delete;
  NimbarOnboardingDemo& operator=(const NimbarOnboardingDemo&) = delete;

  // Makes the panel on first use; later calls bring it to the front.
  void show();
  // Puts scene 0 to 3 (anything else: 0) into the private model.
  void present(int scene);
  // No more callbacks, requests cleared, panel closed, far ends closed.
  void close();
  // The height of the demo panel's body.
  double height() const;

  // Called 0.45 s after a demo request was answered.
  std::function<void()> onResolved;
  // Called after the demo body changed size.
  std::function<void()> onSizeChange;

  NimbarModel& model() { return *model_; }
  NimbarShellState& shell() { return *shell_; }
  QWidget* panel() const { return panel_.data(); }
  // Far ends of the socket pairs made for requests, still open.
  size_t peerCount() const { return peers_.size(); }
  // An answered request's onResolved is still to come.
  bool resolving() const;

 private:
  std::shared_ptr<AgentPendingRequest> request(int scene);
  void resize();
  void requestsChanged();
  void buildPanel();

  NimbarOnboarding& flow_;
  std::unique_ptr<NimbarShellState> shell_;
  std::unique_ptr<NimbarModel> model_;
  std::shared_ptr<SerialQueue> queue_;
  QPointer<QWidget> panel_;
  QPointer<QTimer> resolve_;
  std::vector<UniqueFd> peers_;
  bool expectingAnswer_ = false;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbar
