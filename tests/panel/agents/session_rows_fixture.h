#pragma once

// A model on a fixed clock in a temporary home, and a panel-coloured frame
// to show a transcript row in at the width the session view gives it.

#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "temp_home.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace nimbar::test {

struct RowsModel {
  TempHome home;
  ManualScheduler clock;
  std::unique_ptr<NimbarModel> model;

  RowsModel() {
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    model = std::make_unique<NimbarModel>(nullptr, NimbarModelHooks{}, &clock);
    setNimbarEnglish(true);
  }
  ~RowsModel() { DefaultsStore::setShared({}); }

  void setLight(bool light) {
    NimbarPreferences p = *model->pref;
    p.light = light;
    model->pref = p;
  }
  void setFontPt(int pt) {
    NimbarPreferences p = *model->pref;
    p.fontPt = pt;
    model->pref = p;
  }
  QColor background() const { return model->pref->light ? QColor(0xF4, 0xF4, 0xF6) : QColor(0x1E, 0x1E, 0x20); }
};

// A frame in the panel's colour holding widgets one under the other.
struct RowsFrame {
  QWidget frame;
  QVBoxLayout* layout;

  RowsFrame(const RowsModel& rows, int width) {
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, rows.background());
    frame.setPalette(palette);
    layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(6);
    frame.setFixedWidth(width);
  }
  template <typename W>
  W* add(W* widget) {
    layout->addWidget(widget);
    return widget;
  }
  void show() {
    frame.show();
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      frame.adjustSize();
    }
  }
  QImage image() { return frame.grab().toImage(); }
};

inline QString renderFolder() {
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR) + "/renders/session-rows";
  QDir().mkpath(folder);
  return folder;
}

}  // namespace nimbar::test
