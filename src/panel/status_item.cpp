#include "panel/status_item.h"

#include "core/log.h"
#include "cat/cat_paint.h"

#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>

namespace nimbar {

namespace {

// The calm agent cat, still and white on transparent, as the tray's icon.
QIcon glyphIcon() {
  QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  AgentCatScene calm;
  calm.frame = agentCatFrame(AgentCatMood::calm, 0, false);
  calm.body = Qt::white;
  paintAgentCat(painter, calm, 2, QPointF(0, 3));
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

class TrayStatusItem : public NimbarStatusItem {
 public:
  // Qt settles once per process whether a tray exists, and asking may block
  // on D-Bus: ask once.
  bool available() const override {
    if (!available_) available_ = QSystemTrayIcon::isSystemTrayAvailable();
    return *available_;
  }

  void show() override {
    if (!available()) {
      if (!reported_) logLine(logPanel(), "status item: the desktop has no tray; the panel stays at the top centre");
      reported_ = true;
      return;
    }
    if (!tray_) {
      tray_ = std::make_unique<QSystemTrayIcon>(glyphIcon());
      tray_->setToolTip("Zarn Nimbar");
    }
    tray_->show();
  }

  void hide() override { tray_.reset(); }
  bool shown() const override { return tray_ && tray_->isVisible(); }

  std::optional<QRect> geometry() const override {
    if (!tray_) return std::nullopt;
    const QRect r = tray_->geometry();
    if (r.isEmpty()) return std::nullopt;
    return r;
  }

 private:
  std::unique_ptr<QSystemTrayIcon> tray_;
  mutable std::optional<bool> available_;
  bool reported_ = false;
};

}  // namespace

std::unique_ptr<NimbarStatusItem> makeNimbarStatusItem() { return std::make_unique<TrayStatusItem>(); }

}  // namespace nimbar
