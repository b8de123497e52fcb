#include "tabs/map/map_tab.h"

#include "core/gui/colors.h"
#include "core/gui/pixels.h"
#include "core/language.h"
#include "map/map_glyphs.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "model/usage_services.h"
#include "panel/controls/map_buttons.h"
#include "panel/controls/tip_window.h"
#include "panel/nimbar_install.h"
#include "panel/view_slots.h"
#include "tabs/map/map_view.h"
#include "tabs/map/step_chooser.h"
#include "model/tabs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbar {

namespace {

constexpr int kMapHeight = 236;
constexpr int kBarSpacing = 12;
constexpr int kBarHeight = 40;
constexpr int kStripHeight = 26;
constexpr int kStripGap = 10;

double titleSize(int fontPt) { return fontPt + 4; }
double detailSize(int fontPt) { return fontPt == 10 ? 11 : fontPt == 12 ? 12 : 11.5; }

QFont systemFont(double points, bool semibold = false) {
  QFont font;
  font.setPointSizeF(points);
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color) {
  auto* l = new QLabel(text);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return l;
}

// A small painted figure of fixed size.
class Figure : public QWidget {
 public:
  Figure(QSize size, std::function<void(QPainter&)> draw) : draw_(std::move(draw)) {
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    draw_(p);
  }

 private:
  std::function<void(QPainter&)> draw_;
};

QIcon swapIcon() {
  QPixmap pixmap(28, 28);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.strokePath(nimbarSwapGlyph(QRectF(0, 0, 14, 14)), QPen(Qt::black, 1.26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  return QIcon(pixmap);
}

void clear(QLayout* layout) {
  while (auto* item = layout->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    if (auto* inner = item->layout()) clear(inner);
    delete item;
  }
}

const NimbarTask* completed(const NimbarModel& model) {
  if (!model.completedTask) return nullptr;
  for (const auto& t : model.snapshot->tasks)
    if (t.id == *model.completedTask) return &t;
  return nullptr;
}

}  // namespace

double nimbarMapTabHeight(bool strip) {
  return kMapHeight + kBarSpacing + kBarHeight + (strip ? kStripHeight + kStripGap : 0);
}

NimbarMapTab::NimbarMapTab(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("nimbar-map-tab");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  strip_ = new QWidget(this);
  strip_->setFixedHeight(kStripHeight);
  stripRow_ = new QHBoxLayout(strip_);
  stripRow_->setContentsMargins(10, 0, 4, 0);
  stripRow_->setSpacing(8);
  column->addWidget(strip_);
  column->addSpacing(kStripGap);

  area_ = new QWidget(this);
  area_->setFixedHeight(kMapHeight);
  map_ = new NimbarMap(model, area_);
  chooser_ = new NimbarStepChooser(model, area_);
  column->addWidget(area_);
  column->addSpacing(kBarSpacing);

  bar_ = new QWidget(this);
  bar_->setMinimumHeight(kBarHeight);
  barRow_ = new QHBoxLayout(bar_);
  barRow_->setContentsMargins(0, 0, 0, 0);
  barRow_->setSpacing(12);
  column->addWidget(bar_);

  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    static const QByteArray watched[] = {"snapshot", "selected", "entry", "step", "pref", "duration", "emptyText", "pending"};
    for (const auto& name : watched)
      if (name == field) {
        rebuild();
        return;
      }
  });
  rebuild();
}

QSize NimbarMapTab::sizeHint() const { return QSize(560, int(nimbarMapTabHeight(completed(model_) != nullptr))); }

void NimbarMapTab::resizeEvent(QResizeEvent*) {
  map_->setGeometry(area_->rect());
  chooser_->setGeometry(area_->rect());
  // The map area's rounded corners.
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(area_->rect()), 12, 12);
  area_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void NimbarMapTab::rebuild() {
  chooser_->setVisible(*model_.entry && model_.current());
  if (chooser_->isVisible()) chooser_->raise();
  buildStrip();
  buildBar();
  updateGeometry();
}

void NimbarMapTab::buildStrip() {
  clear(stripRow_);
  const NimbarTask* task = completed(model_);
  strip_->setVisible(task != nullptr);
  if (!task) return;
  const QColor green = nimbarColors().green;
  strip_->setAutoFillBackground(true);
  QPalette palette = strip_->palette();
  QColor wash = green;
  wash.setAlphaF(0.1f);
  palette.setColor(QPalette::Window, wash);
  strip_->setPalette(palette);
  stripRow_->addWidget(new Figure(QSize(11, 11), [green](QPainter& p) {
    p.strokePath(nimbarCheckGlyph(QRectF(0, 0, 11, 11)), QPen(green, 1.65, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  }));
  const std::string title = task->title;
  auto* text = label(QString::fromStdString(L("已完成「" + title + "」", "Completed “" + title + "”")), systemFont(11.5), green);
  stripRow_->addWidget(text, 1);
  const NimbarTask t = *task;
  stripRow_->addWidget(new NimbarMapUndoButton(model_.pref->light, [this, t] { model_.send("undo-complete", &t); }));
}

void NimbarMapTab::buildBar() {
  clear(barRow_);
  const NimbarTask* task = model_.current();
  if (task) {
    buildTaskBar(*task);
    return;
  }
  const int fontPt = int(model_.pref->fontPt);
  auto* title = label(LQ("都不想做？", "Not feeling any of these?"), systemFont(titleSize(fontPt), true), model_.fg());
  barRow_->addWidget(title, 1);
  auto* again = new NimbarMapActionButton(LQ("重新挑", "Pick again"));
  connect(again, &QAbstractButton::clicked, this, [this] {
    model_.rejected.clear();
    model_.recommend();
  });
  barRow_->addWidget(again);
  const std::string d = std::to_string(*model_.duration);
  auto* free = new NimbarMapActionButton(QString::fromStdString(L("自由专注 " + d + " 分钟", "Free focus " + d + " min")), true);
  connect(free, &QAbstractButton::clicked, this,
          [this] { model_.send("start", nullptr, *model_.emptyText, *model_.duration, std::string("focus")); });
  barRow_->addWidget(free);
  for (auto* b : {again, free}) b->setLight(model_.pref->light);
}

void NimbarMapTab::buildTaskBar(const NimbarTask& t) {
  const int fontPt = int(model_.pref->fontPt);
  const bool light = model_.pref->light;
  auto* text = new QWidget;
  auto* lines = new QVBoxLayout(text);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  const QColor titleColor = t.done ? QColor(light ? "#636366" : "#A1A1A6") : model_.fg();
  auto* title = label(QString::fromStdString(t.title), systemFont(titleSize(fontPt), true), titleColor);
  title->setFixedHeight(int(std::ceil(1.35 * titleSize(fontPt))));
  lines->addWidget(title);
  lines->addWidget(detailLine(t));
  barRow_->addWidget(text, 1);

  if (!*model_.entry && !t.done) {
    auto* swap = new NimbarMapActionButton(LQ("换一个", "Show another"), false, true);
    swap->setIcon(swapIcon());
    swap->setLight(light);
    nimbarTip(swap, LQ("换一个", "Show another"));
    connect(swap, &QAbstractButton::clicked, this, [this] { model_.reject(); });
    barRow_->addWidget(swap);
  }
  NimbarMapActionButton* main = nullptr;
  if (t.done) {
    if (!model_.tabShown(2)) return;
    const std::string key = model_.tabKey(2);
    main = new NimbarMapActionButton(QString::fromStdString(L("查看记录 " + key, "View journal " + key)));
    connect(main, &QAbstractButton::clicked, this, [this, id = t.id] { openJournal(id); });
  } else {
    main = new NimbarMapActionButton(*model_.entry ? LQ("从这一步开始", "Start from this step") : LQ("就做这件", "Do this one"), true);
    connect(main, &QAbstractButton::clicked, this, [this] {
      if (*model_.entry)
        model_.send("start", model_.current(), *model_.emptyText, *model_.duration, std::string("focus"));
      else
        model_.confirm();
    });
  }
  main->setLight(light);
  barRow_->addWidget(main);
}

QWidget* NimbarMapTab::detailLine(const NimbarTask& t) {
  auto* row = new QWidget;
  row->setFixedHeight(16);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  const QColor color = nimbarTaskColor(t);
  if (t.done)
    line->addWidget(new Figure(QSize(8, 10), [color](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing, false);
      drawPixels(p, {"###.", "####", "###.", "#...", "#..."}, {{"#", color}}, QPointF(0, 0), 2);
    }));
  std::string text;
  if (t.done) {
    const std::string m = nimbarMinutesText(t.focusMs / 1000);
    text = L("已完成 · 专注 " + m, "Done · focused " + m);
  } else {
    const QStringList steps = nimbarEntrySteps(t);
    const auto index = std::min<std::int64_t>(*model_.step, steps.size() - 1);
    const std::string step = steps[int(std::max<std::int64_t>(index, 0))].toStdString();
    const std::string e = std::to_string(t.estimate);
    const std::string fact = t.due.empty() ? L(e + " 分钟", e + " min") : L(t.due + " 到期", "due " + t.due);
    text = "→ " + step + " · " + fact;
  }
  const double seconds = agentBookTaskSeconds(model_, t.id);
  if (seconds >= 60) text += " · AI " + nimbarMinutesText(seconds);
  line->addWidget(label(QString::fromStdString(text), systemFont(detailSize(int(model_.pref->fontPt))),
                        nimbarMapDetailColor(model_.pref->light)), 1);
  return row;
}

void NimbarMapTab::openJournal(const std::string& taskId) {
  model_.tab = nimbarJournalTab;
  model_.filter = taskId;
  if (model_.sizeChanged) model_.sizeChanged();
}

void nimbarUseMapViews(NimbarViewSlots& views) {
  views.tabs[nimbarMapTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new NimbarMapTab(model, parent); };
}

}  // namespace nimbar
