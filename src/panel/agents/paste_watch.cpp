/*
 * Catches the paste key application-wide while the shared focus box says focused, and hands the
 * clipboard's pictures to the attach callback. A key press passes three checks in order: focus,
 * key with modifiers, pictures on the clipboard. Failing one of them lets the event travel on, so
 * an ordinary text paste still reaches its field.
 */
#include "panel/agents/paste_watch.h"

#include "agents/session/pasted_images.h"
#include "platform/key_layer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace nimbar {

namespace {

constexpr int kKeyV = 9;
constexpr quint32 kX11LockMask = 1u << 1;
// Modifiers that are no modifier key of their own.
constexpr Qt::KeyboardModifiers kOtherModifiers = Qt::KeypadModifier | Qt::GroupSwitchModifier;

std::optional<std::vector<std::string>> readClipboard() {
  const auto* clipboard = QGuiApplication::clipboard();
  return clipboard ? agentPastedImages(clipboard->mimeData()) : std::nullopt;
}

}  // namespace

bool agentPasteKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeModifiers) {
  // Caps Lock is tested in the native modifiers because Qt::KeyboardModifiers has no flag for it.
  return storedKeyCode(qtKey) == kKeyV && commandAlone(storedEventFlags(modifiers)) && !(modifiers & kOtherModifiers) &&
         !(nativeModifiers & kX11LockMask);
}

AgentPasteWatch::AgentPasteWatch(std::shared_ptr<AgentFocusBox> box, Attach attach, Read read, QObject* parent)
    : QObject(parent), box_(std::move(box)), attach_(std::move(attach)), read_(read ? std::move(read) : readClipboard) {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

AgentPasteWatch::~AgentPasteWatch() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool AgentPasteWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !box_->focused) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!agentPasteKey(key->key(), key->modifiers(), key->nativeModifiers())) return false;
  // Read only after the key has matched, so ordinary typing doesn't touch the clipboard.
  const auto images = read_();
  if (!images || images->empty()) return false;
  attach_(*images);
  return true;
}

}  // namespace nimbar
