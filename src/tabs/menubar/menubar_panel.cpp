/*
 * Shows the status icons in two strips, with permission rows above and a caption below, and passes
 * presses to the menu bar manager. Changes from the manager, the preferences or the hover end in
 * refresh(), which updates the children and then calls layoutContent() to place them by hand. That
 * in turn reports each icon's frame in window coordinates back to the manager, and the overlay
 * reads those frames to draw the drop caret and the dragged copy. The manager runs only between
 * the panel's show and hide events.
 */
#include "tabs/menubar/menubar_panel.h"

#include "agents/list/agent_app_lookup.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "menubar/menubar_panel_rules.h"
#include "menubar/nimbar_menubar.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/symbols.h"
#include "panel/views/view_metrics.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <map>

namespace nimbar {

namespace {

// These lengths add up in Section::place() and layoutContent(). An empty section, for example, is
// 17 + 6 + 24 = 47 high.
constexpr double kStripInset = 6;
constexpr double kSectionTitle = 17;
constexpr double kSectionSpacing = 6;
constexpr double kStackSpacing = 10;
constexpr double kStackInset = 4;
constexpr double kPermissionRow = 28;

const QColor kGray(142, 142, 147);

// The executable name of a process, the key of its application's icon.
std::string processName(int32_t pid) {
  // Cached by pid for the life of the process, a failed read included as an empty name, so
  // painting does not open the file each time. The kernel ends the name with a newline, which
  // trimmed() removes.
  static std::map<int32_t, std::string> names;
  auto [it, fresh] = names.emplace(pid, std::string());
  if (fresh) {
    QFile comm(QString("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly)) it->second = QString::fromUtf8(comm.readAll()).trimmed().toStdString();
  }
  return it->second;
}

// Scales to the largest size that keeps the proportions and centres it: 32 by 16 in a 24 by 24
// frame becomes 24 by 12, 6 below the frame's top. An empty size has no proportions, so the frame
// itself is returned.
QRectF fitted(const QSizeF& size, const QRectF& frame) {
  if (size.isEmpty()) return frame;
  const QSizeF s = size.scaled(frame.size(), Qt::KeepAspectRatio);
  return QRectF(frame.center() - QPointF(s.width() / 2, s.height() / 2), s);
}

void paintText(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// A one-line label that cuts its text to its width with an ellipsis
// (`mode`); its accessible name stays the whole text.
class CutLabel : public QLabel {
 public:
  CutLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    // Ignored width keeps the text's length out of the layout; otherwise each cut would change the
    // size hint that decides the width to cut to.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void setWhole(const QString& text) {
    whole_ = text;
    setAccessibleName(text);
    cut();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    cut();
  }

 private:
  // Cuts from whole_ rather than from the shown text, so a label that grows wider gets its lost
  // characters back.
  void cut() { setText(fontMetrics().elidedText(whole_, mode_, std::max(0, width()))); }
  Qt::TextElideMode mode_;
  QString whole_;
};

// A row asking for a permission: shield, text, "Allow".
class PermissionRow : public QWidget {
 public:
  PermissionRow(const QString& text, const QColor& ink, std::function<void()> action, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = new CutLabel(Qt::ElideRight, this);
    label->setFont(nimbarFont(12));
    label->setWhole(text);
    paintText(label, ink);
    layout->addWidget(label, 1);
    layout->addSpacing(8);
    auto* allow = new NimbarButton(LQ("去允许", "Allow"), false, this);
    QObject::connect(allow, &QAbstractButton::clicked, this, std::move(action));
    layout->addWidget(allow);
    setFixedHeight(int(kPermissionRow));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Sits inside the left margin of 20 that the layout keeps free.
    nimbarPaintSymbol(p, "lock.shield", QRectF(0, 0, 14, height()), 12, QFont::Normal, nimbarColors().orange);
  }
};

}  // namespace

// Tries the sources in order and stops at the first that works. The smooth transform hint stays
// set on the caller's painter.
void paintMenuBarGlyph(QPainter& painter, const QRectF& frame, const NimbarMenuBarItem& item, bool lightGlyphs) {
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (item.image) {
    painter.drawImage(fitted(item.image->size(), frame), *item.image);
    return;
  }
  if (item.pid != 0)
    if (const auto icon = agentAppIcon(processName(item.pid)); icon && !icon->isNull()) {
      // Application icons get a margin of 3 on each side: a 24 by 24 frame leaves 18 by 18 for the
      // icon.
      painter.drawImage(fitted(icon->size(), frame.adjusted(3, 3, -3, -3)), *icon);
      return;
    }
  QColor ink = lightGlyphs ? Qt::white : Qt::black;
  ink.setAlphaF(0.6);
  nimbarPaintSymbol(painter, "app.dashed", frame, 13, QFont::Normal, ink);
}

// A section: its title over a strip of icons, or its empty text.
class MenuBarPanel::Section : public QWidget {
 public:
  Section(MenuBarPanel& panel, const QString& title, QWidget* parent)
      : QWidget(parent), panel_(panel), title_(title) {
    setAccessibleName(title);
    empty_ = new QLabel(this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setFont(nimbarFont(12));
  }

  // Icon widgets are matched to items by id and reused, so an icon whose own enter event led to
  // this refresh is not deleted while handling it. Ids therefore have to be unique within a list.
  void setItems(const std::vector<NimbarMenuBarItem>& items, const std::optional<QString>& empty) {
    items_ = items;
    std::map<uint32_t, MenuBarIcon*> kept;
    for (const auto& item : items) {
      auto it = icons_.find(item.id);
      MenuBarIcon* icon = it != icons_.end() ? it->second : new MenuBarIcon(panel_, this);
      if (it != icons_.end()) icons_.erase(it);
      icon->setItem(item);
      kept[item.id] = icon;
    }
    // Reused icons were taken out of icons_ above, so what remains belongs to items that left this
    // section.
    for (auto& [id, icon] : icons_) delete icon;
    icons_ = std::move(kept);
    // An empty section shows its line only when the caller supplied one; refresh() gives none for
    // the visible icons and hides that section instead.
    const bool showsEmpty = items.empty() && empty;
    empty_->setText(empty.value_or(QString()));
    empty_->setAccessibleName(empty_->text());
    empty_->setVisible(showsEmpty);
    QColor fg = panel_.model().fg();
    fg.setAlphaF(0.5);
    paintText(empty_, fg);
  }

  // Lays the icons out for a width; returns the section's height.
  double place(double width) {
    if (items_.empty()) {
      empty_->setGeometry(0, int(kSectionTitle + kSectionSpacing), int(width), 24);
      // The empty rectangle tells paintEvent() to draw the title without a strip.
      stripRect_ = QRectF();
      return kSectionTitle + kSectionSpacing + 24;
    }
    std::vector<double> widths;
    for (const auto& item : items_) widths.push_back(nimbarMenuBarIconWidth(item, panel_.rowWidth()));
    // Each row is a list of indexes into items_, which also index widths.
    const auto rows = nimbarMenuBarRows(widths, panel_.rowWidth(), nimbarMenuBarIconSpacing);
    // The first row starts at 17 + 6 + 6 = 29: title, gap, then the strip's inset.
    double y = kSectionTitle + kSectionSpacing + kStripInset;
    for (const auto& row : rows) {
      double x = kStripInset;
      for (int i : row) {
        icons_.at(items_[size_t(i)].id)->setGeometry(int(x), int(y), int(widths[size_t(i)]), int(nimbarMenuBarIconHeight));
        x += widths[size_t(i)] + nimbarMenuBarIconSpacing;
      }
      y += nimbarMenuBarIconHeight + nimbarMenuBarIconSpacing;
    }
    // Gaps count only between rows, so two rows take two icon heights, one gap and 12 of inset. y
    // cannot serve here, as it has moved one gap past the last row.
    const double strip = rows.size() * nimbarMenuBarIconHeight + (rows.size() - 1) * nimbarMenuBarIconSpacing + 2 * kStripInset;
    stripRect_ = QRectF(0, kSectionTitle + kSectionSpacing, width, strip);
    return kSectionTitle + kSectionSpacing + strip;
  }

  const std::map<uint32_t, MenuBarIcon*>& icons() const { return icons_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(nimbarFont(11));
    p.setPen(kGray);
    p.drawText(QRectF(0, 0, width(), kSectionTitle), Qt::AlignLeft | Qt::AlignVCenter, title_);
    if (stripRect_.isEmpty()) return;
    QPainterPath path;
    path.addRoundedRect(stripRect_, 10, 10);
    p.fillPath(path, nimbarMenuBarStripColor(panel_.bar().lightGlyphs(), panel_.model().pref->light));
  }

 private:
  MenuBarPanel& panel_;
  QString title_;
  QLabel* empty_;
  std::vector<NimbarMenuBarItem> items_;
  std::map<uint32_t, MenuBarIcon*> icons_;
  QRectF stripRect_;
};

// Over the whole panel, taking no hits: the drop caret beside the target
// and the floating copy of the dragged icon.
class MenuBarPanel::Overlay : public QWidget {
 public:
  Overlay(MenuBarPanel& panel) : QWidget(&panel), panel_(panel) {
    // The overlay covers the whole panel, so without this it would take the hover and clicks meant
    // for the icons.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& drag = panel_.bar().drag();
    if (!drag) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Icon frames are in window coordinates; subtracting the overlay's own origin g turns them
    // into its coordinates. With g.x() at 40, a frame starting at 100 is drawn at 60.
    const QPointF g = mapTo(window(), QPointF(0, 0));
    const auto& frames = panel_.bar().iconFrames;
    if (drag->drop)
      if (auto f = frames.find(drag->drop->target); f != frames.end()) {
        const bool right = drag->drop->side == NimbarMenuBarSide::right;
        // The caret stands 2 outside the target's edge. For a right edge at 50, x is 52 and the
        // 2-wide bar covers 51 to 53.
        const double x = right ? f->second.right() + 2 : f->second.left() - 2;
        const QRectF caret(x - 1 - g.x(), f->second.center().y() - 14 - g.y(), 2, 28);
        QPainterPath path;
        path.addRoundedRect(caret, 1, 1);
        p.fillPath(path, nimbarColors().orange);
      }
    const auto& items = panel_.bar().items();
    const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == drag->item; });
    const auto f = frames.find(drag->item);
    // The item or its frame can be gone while the drag goes on; then no copy is drawn, though the
    // caret may be.
    if (item == items.end() || f == frames.end()) return;
    const QRectF frame = f->second;
    // The copy follows the drag offset from the icon's place but floats its own height plus 4
    // higher, so a 24 high icon rides 28 above.
    const QPointF centre(drag->offset.width() + frame.center().x() - g.x(),
                         drag->offset.height() + frame.center().y() - g.y() - frame.height() - 4);
    p.translate(centre);
    p.scale(1.1, 1.1);
    // Centred on the origin, so the scale of 1.1 grows the card evenly about its centre.
    const QRectF card(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    // Three layers, grown by 3, 2 and 1 on each side, each with alpha 29 (0.35 * 255 / 3, cut to
    // an integer). They overlap under the card and thin out towards the edge.
    for (int r = 6; r > 0; r -= 2) {  // a soft shadow, 2 down
      QPainterPath shadow;
      shadow.addRoundedRect(card.translated(0, 2).adjusted(-r / 2.0, -r / 2.0, r / 2.0, r / 2.0), 8 + r / 2.0, 8 + r / 2.0);
      p.fillPath(shadow, QColor(0, 0, 0, int(0.35 * 255 / 3)));
    }
    p.fillPath(path, nimbarMenuBarStripColor(panel_.bar().lightGlyphs(), panel_.model().pref->light));
    paintMenuBarGlyph(p, card.adjusted(4, 4, -4, -4), *item, panel_.bar().lightGlyphs());
  }

 private:
  MenuBarPanel& panel_;
};

MenuBarIcon::MenuBarIcon(MenuBarPanel& panel, QWidget* parent) : QAbstractButton(parent), panel_(panel) {
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { panel_.pressIcon(*this); });
}

void MenuBarIcon::setItem(const NimbarMenuBarItem& item) {
  // Compared before item_ is overwritten. The empty text marks the first call, when the name must
  // be set even if it equals that of a default item.
  const bool renamed = item.name() != item_.name() || text().isEmpty();
  item_ = item;
  if (renamed) {
    const QString name = QString::fromStdString(nimbarMenuBarIconName(item));
    setText(name);
    setAccessibleName(name);
    nimbarTip(this, QString::fromStdString(item.name()));
  }
  update();
}

void MenuBarIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  auto& bar = panel_.bar();
  double opacity = 1;
  // An item being moved takes precedence over one being dragged, so an item that is both shows at
  // 0.4.
  if (bar.moving() == item_.id)
    opacity = 0.4;
  else if (bar.drag() && bar.drag()->item == item_.id)
    opacity = 0.25;
  p.setOpacity(opacity);
  if (panel_.hovered() == item_.id && !bar.drag()) {
    QColor wash = bar.lightGlyphs() ? Qt::white : Qt::black;
    wash.setAlphaF(0.16);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, wash);
  }
  paintMenuBarGlyph(p, QRectF(rect()), item_, bar.lightGlyphs());
}

void MenuBarIcon::enterEvent(QEnterEvent*) { panel_.setHovered(item_.id); }

void MenuBarIcon::leaveEvent(QEvent*) {
  // Clears the hover only while it is still this icon's, so a neighbour that has already claimed
  // it keeps it.
  if (panel_.hovered() == item_.id) panel_.setHovered(std::nullopt);
}

MenuBarPanel::MenuBarPanel(NimbarModel& model, NimbarMenuBar& bar, QWidget* parent)
    : QWidget(parent), model_(model), bar_(bar) {
  setObjectName("nimbar-menubar-panel");
  accessRow_ = new PermissionRow(LQ("点图标打开它的菜单，需要允许「辅助功能」", "Allow Accessibility to open an icon's menu from here"),
                                 model_.fg(), [this] { bar_.requestAccessibility(); }, this);
  recordRow_ = new PermissionRow(LQ("显示图标本来的样子，需要允许「屏幕录制」", "Allow Screen Recording to show what each icon looks like"),
                                 model_.fg(), [this] { bar_.requestScreenRecording(); }, this);
  hidden_ = new Section(*this, LQ("被挡住的", "Hidden"), this);
  shown_ = new Section(*this, LQ("菜单栏里", "In the menu bar"), this);
  noService_ = new QLabel(this);
  noService_->setTextFormat(Qt::PlainText);
  noService_->setWordWrap(true);
  noService_->setFont(nimbarFont(12));
  paintText(noService_, model_.fg());
  auto* caption = new CutLabel(Qt::ElideMiddle, this);
  caption_ = caption;
  caption_->setFont(nimbarFont(11));
  paintText(caption_, kGray);
  // Made after the other children and before the first refresh(), which uses every child without
  // checking for null.
  overlay_ = new Overlay(*this);
  connect(&bar_, &NimbarMenuBar::changed, this, &MenuBarPanel::refresh);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // string_view compares the characters, not the pointers.
    if (std::string_view(field) == "pref") refresh();
  });
  refresh();
}

// Needed when the panel is destroyed while shown: once the base destructor runs, this class's
// hideEvent() can no longer be reached.
MenuBarPanel::~MenuBarPanel() { setStarted(false); }

// Keeps start() and stop() in pairs: a repeated show, or the destructor after a hide, does
// nothing.
void MenuBarPanel::setStarted(bool on) {
  if (on == started_) return;
  started_ = on;
  if (on)
    bar_.start();
  else
    bar_.stop();
}

void MenuBarPanel::showEvent(QShowEvent*) {
  setStarted(true);
  // Reported again here because frames laid out before the panel was visible went out as an empty
  // map.
  reportFrames();
}

void MenuBarPanel::hideEvent(QHideEvent*) { setStarted(false); }

// The panel's width less 4 and 6 on both sides: 300 gives 280. The floor of 24 covers a panel that
// has no real width yet.
double MenuBarPanel::rowWidth() const { return std::max(24.0, width() - 2 * kStackInset - 2 * kStripInset); }

QSize MenuBarPanel::sizeHint() const {
  const double w = model_.pref->width - 2 * nimbarExpandedContentInset;
  // Rounded up so that a fractional height does not cut off the last line.
  return QSize(int(w), int(std::ceil(nimbarMenuBarContentHeight(bar_, w - 12))));
}

void MenuBarPanel::setHovered(std::optional<uint32_t> id) {
  // Ends repeated reports early, as each change costs a full refresh.
  if (hovered_ == id) return;
  hovered_ = id;
  refresh();
}

void MenuBarPanel::pressIcon(const MenuBarIcon& icon) {
  // The icon's lower left corner on the screen, where the item is asked to open.
  const QPoint at = icon.mapToGlobal(icon.rect().bottomLeft());
  // The panel collapses only when the press succeeded. Otherwise the accessibility guide opens,
  // provided one is installed.
  if (bar_.press(icon.item(), at))
    model_.collapse();
  else if (bar_.permissionGuide)
    bar_.permissionGuide("accessibility");
}

// Order matters: contents and visibility are set first, because layoutContent() skips hidden
// children and measures the sections from their items.
void MenuBarPanel::refresh() {
  accessRow_->setVisible(!bar_.accessibility());
  recordRow_->setVisible(!bar_.screenRecording());
  std::vector<NimbarMenuBarItem> hidden, shown;
  // One pass that keeps the manager's order within both lists.
  for (const auto& item : bar_.items()) (item.visible ? shown : hidden).push_back(item);
  const bool service = bar_.serviceAvailable();
  // Before loading ends neither the sections nor the service line shows. Afterwards a missing
  // service shows only the line, and a present one shows the hidden section, even when empty, plus
  // the visible section if it has items.
  const bool sections = bar_.loaded() && service;
  hidden_->setItems(hidden, LQ("菜单栏里的图标都看得见", "Every menu bar icon is visible"));
  shown_->setItems(shown, std::nullopt);
  hidden_->setVisible(sections);
  shown_->setVisible(sections && !shown.empty());
  noService_->setVisible(bar_.loaded() && !service);
  noService_->setText(QString::fromStdString(nimbarMenuBarNoServiceText()));
  noService_->setAccessibleName(noService_->text());
  // The cast holds because the constructor stores nothing but a CutLabel in caption_.
  static_cast<CutLabel*>(caption_)->setWhole(QString::fromStdString(nimbarMenuBarCaption(bar_, hovered_)));
  layoutContent();
  for (auto* section : {hidden_, shown_})
    for (const auto& [id, icon] : section->icons()) icon->update();
  overlay_->update();
  update();
}

void MenuBarPanel::layoutContent() {
  const double w = width() - 2 * kStackInset;
  double y = 0;
  auto put = [&](QWidget* child, double height) {
    // isHidden() is true only for a child that was itself hidden, so the layout also works before
    // the panel is on screen, when isVisible() would be false throughout.
    if (child->isHidden()) return;
    child->setGeometry(int(kStackInset), int(y), int(w), int(height));
    // With both permission rows showing, y goes 0, 38, 76, and the first section starts at 76.
    y += height + kStackSpacing;
  };
  put(accessRow_, kPermissionRow);
  put(recordRow_, kPermissionRow);
  if (!hidden_->isHidden()) put(hidden_, hidden_->place(w));
  if (!shown_->isHidden()) put(shown_, shown_->place(w));
  put(noService_, nimbarMenuBarNoServiceHeight);
  put(caption_, nimbarMenuBarCaptionHeight);
  overlay_->setGeometry(rect());
  // Keeps the caret and the dragged copy above the sections.
  overlay_->raise();
  reportFrames();
  // Breaks the circle in which a size change resizes the panel, which refreshes and lays out
  // again. laidHeight_ starts at -1, so the first layout always counts as a change.
  if (y == laidHeight_) return;
  laidHeight_ = y;
  updateGeometry();
  if (*model_.open && model_.sizeChanged) model_.sizeChanged();
}

// The icons' frames in the window's space, where the panel's pointer
// events are measured.
void MenuBarPanel::reportFrames() {
  std::map<uint32_t, QRectF> frames;
  // A panel that is not visible reports an empty map, and a hidden section adds no frames.
  if (isVisible())
    for (auto* section : {hidden_, shown_})
      if (!section->isHidden())
        for (const auto& [id, icon] : section->icons())
          frames[id] = QRectF(icon->mapTo(window(), QPointF(0, 0)), QSizeF(icon->size()));
  if (frames != bar_.iconFrames) bar_.iconFrames = std::move(frames);
}

void MenuBarPanel::resizeEvent(QResizeEvent*) { refresh(); }
// Moving leaves the layout as it is but shifts the icons within the window.
void MenuBarPanel::moveEvent(QMoveEvent*) { reportFrames(); }

void MenuBarPanel::paintEvent(QPaintEvent*) {}

double nimbarMenuBarPanelHeight(double width) {
  // Takes off the same amounts as sizeHint(), so the two agree for the same width and manager;
  // change them together.
  return nimbarMenuBarContentHeight(nimbarMenuBar(), width - 2 * nimbarExpandedContentInset - 12);
}

}  // namespace nimbar
