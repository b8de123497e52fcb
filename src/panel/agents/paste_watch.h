#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Whether the composer or its answer field has the keyboard focus; shared
// between the composer and its paste watch.
struct AgentFocusBox {
  bool focused = false;
};

// The paste key the watch takes: V with Ctrl alone (Ctrl plays Command's
// part), Caps Lock off (the X lock bit of the native modifiers).
bool agentPasteKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeModifiers);

// An application-wide watch of key presses: while the box says focused,
// the paste key with pictures on the clipboard attaches them and the key
// press goes no further; otherwise every key goes on as usual.
class AgentPasteWatch : public QObject {
  Q_OBJECT
 public:
  using Read = std::function<std::optional<std::vector<std::string>>()>;
  using Attach = std::function<void(const std::vector<std::string>& images)>;

  // `read` gives the clipboard's pictures (empty: the system clipboard into
  // the paste folder). Installed at once; removed when destroyed.
  AgentPasteWatch(std::shared_ptr<AgentFocusBox> box, Attach attach, Read read = {}, QObject* parent = nullptr);
  ~AgentPasteWatch() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<AgentFocusBox> box_;
  Attach attach_;
  Read read_;
};

}  // namespace nimbar
