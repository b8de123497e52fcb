/*
 * Builds the card at the top of a plug-in's page, with a switch that shows the plug-in and a
 * picker for the side its tab takes on the collapsed bar. The card reads the preferences once
 * while it is built, whereas a click on the picker reads them again, so its patch starts from what
 * is stored at that moment. Both the side shown and the patch go through NimbarLayoutDraft, which
 * holds the placing rules. A click either applies a patch or, when the side is full, puts the
 * picker back to the stored side.
 */
#include "settings/settings_plugin_header.h"

#include "core/language.h"
#include "core/preferences.h"
#include "model/compact_layout.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "settings/settings_blocks.h"
#include "settings/settings_kit.h"
#include "settings/settings_layout.h"
#include "settings/settings_palette.h"
#include "settings/settings_state.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace nimbar {

namespace {


// One segment of the side picker, painted as part of a capsule.
class SideSegment : public QAbstractButton {
 public:
  // The index is the segment's place from left to right, 0 to 2, and decides which of its edges
  // are rounded.
  SideSegment(const QString& title, int index, QWidget* parent) : QAbstractButton(parent), index_(index) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setFont(nimbarFont(11));
    setFixedHeight(22);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colors = nimbarSettingsColors();
    QColor track = colors.primary;
    track.setAlphaF(0.08f);
    // The ends of the capsule are round; the middle segment is square.
    QPainterPath shape;
    const QRectF r = QRectF(rect());
    // Each joined edge is pushed out by 12, more than the corner radius of 7, so its round corners
    // fall outside the clip and the cut is straight. The value 2 stands for the last segment and
    // has to follow if the number of sides changes.
    shape.addRoundedRect(r.adjusted(index_ == 0 ? 0 : -12, 0, index_ == 2 ? 0 : 12, 0), 7, 7);
    QPainterPath clip;
    clip.addRect(r);
    p.fillPath(shape.intersected(clip), track);
    if (isChecked()) {
      QPainterPath knob;
      knob.addRoundedRect(r.adjusted(2, 2, -2, -2), 5, 5);
      p.fillPath(knob, colors.window);
    }
    p.setPen(isEnabled() ? colors.primary : colors.secondary);
    p.drawText(r, Qt::AlignCenter, text());
  }

 private:
  int index_;
};

// The click handlers keep the model pointer, so the model has to outlive the picker. The name is
// copied into each of them.
QWidget* sidePicker(NimbarModel* model, const std::string& name) {
  auto* box = new QWidget;
  box->setObjectName(QString::fromStdString("nimbar-setting-layout-" + name));
  box->setFixedWidth(156);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // A button group is exclusive by default, so checking one segment unchecks the others.
  auto* group = new QButtonGroup(box);
  const std::string current = nimbarLayoutSide(*model->pref, name);
  // The tags are the values nimbarLayoutSide returns and also the endings of the object names,
  // which the click handler relies on to find a segment again.
  const std::pair<const char*, QString> sides[] = {
      {"left", LQ("左边", "Left")}, {"right", LQ("右边", "Right")}, {"none", LQ("不显示", "Hidden")}};
  int index = 0;
  for (const auto& [tag, title] : sides) {
    auto* button = new SideSegment(title, index++, box);
    button->setObjectName(box->objectName() + "-" + tag);
    button->setChecked(current == tag);
    group->addButton(button);
    row->addWidget(button);
    QObject::connect(button, &QAbstractButton::clicked, button, [button, model, name, side = std::string(tag)] {
      // By the time this runs Qt has already checked the clicked segment, so a refused move has to
      // be undone on screen.
      if (auto patch = nimbarLayoutPlacingPatch(*model->pref, name, side)) {
        nimbarSettingsApply(button, *patch);
        return;
      }
      // A full side sends nothing; the picker shows the stored side again.
      const std::string stored = nimbarLayoutSide(*model->pref, name);
      // An exclusive group ignores the attempt to uncheck its checked button. It is the
      // setChecked(true) on the stored side's segment that releases the clicked one, so the order
      // of the buttons does not matter.
      for (auto* b : button->group()->buttons())
        b->setChecked(b->objectName().endsWith("-" + QString::fromStdString(stored)));
    });
  }
  return box;
}

// A tab with an empty layout name cannot be moved and gets a fixed note in place of the picker.
QWidget* placementRow(NimbarModel* model, int tab) {
  const std::string name = nimbarLayoutTabName(tab);
  const QString label = LQ("收起时放在哪", "On the collapsed nimbar");
  if (!name.empty())
    return new NimbarSettingsRow(label,
                                 LQ("每侧最多 3 个；「不显示」时只在展开后出现。",
                                    "Up to 3 icons per side; Hidden shows it only when expanded."),
                                 sidePicker(model, name));
  auto* fixed = nimbarSettingsNoteLabel(LQ("固定在最左", "Fixed at the far left"), 12);
  // Keeps the short note on one line beside the row's label.
  fixed->setWordWrap(false);
  return new NimbarSettingsRow(label,
                               LQ("小猫固定在最左，右上角的数字是会话数。",
                                  "The cat stays at the far left; the number is the session count."),
                               fixed);
}

}  // namespace

std::string nimbarLayoutSide(const NimbarPreferences& pref, const std::string& name) {
  return NimbarLayoutDraft(pref).side(name);
}

std::optional<nlohmann::json> nimbarLayoutPlacingPatch(const NimbarPreferences& pref, const std::string& name,
                                                       const std::string& side) {
  const auto placed = NimbarLayoutDraft(pref).placing(
      name, side, [&pref](const std::string& entry) { return nimbarLayoutTabShown(pref, entry); });
  if (!placed) return std::nullopt;
  return placed->patch();
}

// Returns null for a section that belongs to no plug-in and for a null model, so callers have to
// check. The switch, the footer and the lock on the last plug-in all reflect the preferences at
// the time of the call.
QWidget* nimbarPluginHeader(NimbarModel* model, NimbarSettingsSection section, const QString& summary) {
  const auto& plugins = nimbarSettingsPlugins();
  const auto it = std::find_if(plugins.begin(), plugins.end(), [&](const auto& p) { return p.section == section; });
  if (it == plugins.end() || !model) return nullptr;
  const auto& pref = *model->pref;
  const bool shown = nimbarPluginShown(pref, it->key);
  auto* card = new NimbarSettingsGroup(
      "", shown ? QString()
                : LQ("这个插件已停用，Nimbar 上不显示它的 tab；打开后下面的设置才生效。",
                     "This plugin is off, so its tab isn't on the nimbar; the settings below apply once it's on."));
  card->setObjectName("nimbar-plugin-header");
  // The tab's name is appended directly, so the English text brings its own space and the Chinese
  // one needs none.
  const QString label = LQ("启用", "Enable ") + nimbarTabName(it->tab);
  auto* row = nimbarSettingsSwitch(label, summary, it->key, shown);
  if (nimbarLastPlugin(pref, it->key)) {
    // The row builder hands back only the row, so the toggle is looked up inside it. Just the
    // toggle is disabled; the placement row below can still be used.
    auto* toggle = row->findChild<NimbarSettingsToggle*>();
    toggle->setEnabled(false);
    toggle->setToolTip(LQ("至少保留一个 Nimbar 插件", "Keep at least one Nimbar plugin"));
  }
  card->addRow(row);
  card->addRow(placementRow(model, it->tab));
  return card;
}

}  // namespace nimbar
