/*
 * Lays out the settings of one cat as a scrolling column of sections and writes each choice back
 * to the wardrobe. The builders read the wardrobe's current outfit and looks, and their controls
 * copy the outfit, change part of it and pass it to wear(). The wardrobe's signals then lead
 * through scheduleRebuild to rebuild, which throws the sections away and builds new ones. What
 * must outlive a rebuild therefore sits in the page, such as the previewed mood, an unsaved size
 * and the failed import. Pointers into the sections are valid just until the next rebuild.
 */
#include "tabs/cat/cat_settings_page.h"

#include "cat/cat_wardrobe.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "tabs/cat/cat_settings_parts.h"
#include "tabs/cat/cat_settings_window.h"
#include "tabs/cat/cat_skin_view.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

// The clip pack's name and address are build settings; empty leaves the
// pack out.
QString clipPackName() { return QStringLiteral(NIMBAR_CAT_CLIP_PACK_NAME); }
QString clipPackUrl() { return QStringLiteral(NIMBAR_CAT_CLIP_PACK_URL); }
// With either setting empty, buildLibrary leaves out both the licence sentence and the row with
// the download button.
bool clipPack() { return !clipPackName().isEmpty() && !clipPackUrl().isEmpty(); }

// The looks as the sections show them, names left out (a new name alone
// needs no new sections).
std::vector<CatSkin> unnamed(std::vector<CatSkin> skins) {
  // The list came in by value, so the wardrobe's own names stay as they are.
  for (auto& s : skins) s.name.clear();
  return skins;
}

// The size the slider takes: 48 ... 200 in steps of 4.
double snapped(double value) {
  // Counts whole steps from the minimum, not from zero: 57 gives 9 / 4 = 2.25, so 2 steps and 56;
  // 58 gives 2.5, which rounds up to 3 steps and 60. The clamp keeps values outside the range at
  // its ends.
  const double steps = std::round((value - catScreenSizeMin) / 4);
  return std::clamp(catScreenSizeMin + steps * 4, catScreenSizeMin, catScreenSizeMax);
}

// A black rounded square behind a preview.
class CatPreviewBack : public QWidget {
 public:
  CatPreviewBack(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    // The same nearly opaque black that CatLookTile paints behind its picture, so hero and tiles
    // match.
    QColor black(Qt::black);
    black.setAlphaF(0.88);
    p.fillPath(path, black);
  }

 private:
  double radius_;
};

}  // namespace

// "calm" has no branch of its own; it takes the fallback like an unknown key.
AgentCatMood catSettingsMood(const std::string& key) {
  if (key == "working") return AgentCatMood::working;
  if (key == "waiting") return AgentCatMood::waiting;
  if (key == "done") return AgentCatMood::done;
  if (key == "failed") return AgentCatMood::failed;
  if (key == "compacting") return AgentCatMood::compacting;
  return AgentCatMood::calm;
}

CatSettingsPage::CatSettingsPage(CatSettingsCat cat, CatWardrobe& wardrobe, QWidget* parent)
    : QWidget(parent), cat_(cat), wardrobe_(wardrobe), scroll_(new QScrollArea(this)), content_(new QWidget) {
  setObjectName("nimbar-cat-settings-page");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // A bar that is there from the start keeps the viewport's width independent of the content's
  // height, so sections growing or shrinking can't alter the column count.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);
  sections_ = new QVBoxLayout(content_);
  sections_->setContentsMargins(28, 40, 28, 24);
  sections_->setSpacing(22);
  auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
  open->setContext(Qt::WindowShortcut);
  connect(open, &QShortcut::activated, this, &CatSettingsPage::importLooks);
  // An outfit change leads to a rebuild without a check, while a change of the looks first goes
  // through wardrobeChanged, which filters out renames.
  connect(&wardrobe_, &CatWardrobe::outfitChanged, this, &CatSettingsPage::scheduleRebuild);
  connect(&wardrobe_, &CatWardrobe::skinsChanged, this, &CatSettingsPage::wardrobeChanged);
  rebuild();
}

// Compares the looks with the nameless copy taken at the last rebuild. Typing in a name field
// changes nothing but names, so the two stay equal and the field being typed in is not torn down.
void CatSettingsPage::wardrobeChanged() {
  if (unnamed(wardrobe_.skins()) != built_) scheduleRebuild();
}

void CatSettingsPage::scheduleRebuild() {
  // Several signals in one turn of the event loop end in a single rebuild. The wait also matters
  // because a signal may come from a control inside the sections, which should not be replaced
  // while its own handler runs. With the page as context, the timer's call is dropped if the page
  // goes first.
  if (rebuildPlanned_) return;
  rebuildPlanned_ = true;
  QTimer::singleShot(0, this, [this] {
    if (rebuildPlanned_) rebuild();
  });
}

void CatSettingsPage::rebuild() {
  // Cleared first, so a timer still pending from scheduleRebuild finds nothing to do after a
  // direct call.
  rebuildPlanned_ = false;
  ++builds_;
  // takeAt hands over the layout item but not its widget, so both need freeing. The widget goes by
  // deleteLater, as events for it may still be under way; the closing stretch is an item without a
  // widget.
  while (auto* item = sections_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();  // gone at once for the eye and the screen reader
      w->deleteLater();
    }
    delete item;
  }
  // Both point into the sections just discarded. The handlers test them for null, and buildHero
  // and buildSize set them again; for a cat without the size section sizeValue_ stays null.
  hero_ = nullptr;
  sizeValue_ = nullptr;
  built_ = unnamed(wardrobe_.skins());
  // Must be set before buildLooks, which divides by it to place the tiles.
  columns_ = gridColumns();
  sections_->addWidget(buildHero());
  sections_->addWidget(buildLooks());
  if (cat_ == CatSettingsCat::screen) sections_->addWidget(buildSize());
  sections_->addWidget(buildAccessories());
  if (!wardrobe_.skins().empty()) sections_->addWidget(buildLibrary());
  sections_->addWidget(buildReset());
  sections_->addStretch(1);
}

int CatSettingsPage::gridColumns() const {
  // Takes off the sections' side margins (28 + 28) and the grid's own (12 + 12). The floor of 400
  // covers a viewport that has no real width yet, as during construction.
  const int width = std::max(scroll_->viewport()->width(), 400) - 56 - 24;
  // n columns of 96 with gaps of 12 need 108n - 12, hence the added 12 before dividing. A viewport
  // of 640 leaves 560, and 572 / 108 gives 5 columns; the floor of 400 gives 332 / 108, so 3. At
  // least one column remains, which keeps the division in buildLooks valid.
  return std::max(1, (width + 12) / (96 + 12));
}

void CatSettingsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Resizing rebuilds just when the count changes: going from 640 to 660 stays at 5 columns and
  // keeps the sections.
  if (gridColumns() != columns_) scheduleRebuild();
}

// ---- hero ----

QWidget* CatSettingsPage::buildHero() {
  auto* hero = new QWidget;
  auto* row = new QHBoxLayout(hero);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  auto* back = new CatPreviewBack(16, hero);
  // The size has to be fixed before the preview copies this rectangle, since no layout adjusts the
  // preview later.
  back->setFixedSize(120, 120);
  hero_ = new CatSettingsPreview(wardrobe_, catSettingsMood(mood_), true, 6, back);
  hero_->setGeometry(back->rect());
  row->addWidget(back);
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  auto* name = new QLabel(q(cat_.name()), hero);
  name->setFont(catSettingsFont(20, QFont::DemiBold));
  column->addWidget(name);
  const auto worn = wardrobe_.skin();
  auto* look = new QLabel(worn ? q(worn->name) : LQ("像素小猫", "Pixel cat"), hero);
  look->setObjectName("nimbar-cat-settings-worn");
  look->setFont(catSettingsFont(13));
  look->setStyleSheet("color: " + catSecondaryColor(this).name());
  column->addWidget(look);
  auto* picker = new QWidget(hero);
  picker->setAccessibleName(LQ("预览心情", "Preview mood"));
  picker->setToolTip(LQ("看看这只猫在每种状态下的样子", "See how this cat looks in each state"));
  picker->setMaximumWidth(380);
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  auto* group = new QButtonGroup(picker);
  for (const auto& key : catSkinMoods()) {
    auto* segment = new QPushButton(q(catSkinMoodName(key)), picker);
    segment->setCheckable(true);
    // mood_ lives in the page, so after a rebuild the same segment is checked and the hero starts
    // in the same mood.
    segment->setChecked(key == mood_);
    segment->setFont(catSettingsFont(10));
    segment->setStyleSheet("QPushButton { padding: 3px 4px; }");
    group->addButton(segment);
    segments->addWidget(segment);
    connect(segment, &QPushButton::clicked, this, [this, key] {
      // Changes the preview alone; nothing goes to the wardrobe and no rebuild follows. The stored
      // key is what the next buildHero starts from.
      mood_ = key;
      if (hero_) hero_->setMood(catSettingsMood(key));
    });
  }
  group->setExclusive(true);
  column->addWidget(picker);
  row->addLayout(column, 1);
  return hero;
}

// ---- looks ----

void CatSettingsPage::wearSkin(const std::optional<std::string>& skin) {
  // Works on a copy, so accessories, fur and size are carried over unchanged. An empty `skin` puts
  // the pixel cat back on.
  CatOutfit outfit = wardrobe_.outfit();
  outfit.skin = skin;
  wardrobe_.wear(outfit);
}

void CatSettingsPage::thumbInto(const std::filesystem::path& file, QWidget* tile,
                                std::function<void(const QImage&)> fill) {
  if (auto image = wardrobe_.thumbnail(file)) {
    fill(*image);
    return;
  }
  // The tile is the connection's context, so a rebuild that deletes the tile also ends the wait,
  // and `fill` can't run on a dead tile. The signal is shared by all waiting tiles, hence the
  // comparison of paths.
  connect(&wardrobe_, &CatWardrobe::thumbnailReady, tile, [this, file, fill](const std::filesystem::path& made) {
    if (made != file) return;
    if (auto image = wardrobe_.thumbnail(file)) fill(*image);
  });
}

QWidget* CatSettingsPage::buildLooks() {
  auto* group = new CatSettingsGroup(
      LQ("形象", "Look"),
      LQ("导入图片、GIF 或视频（文件带透明通道时背景透明），按文件名认心情；没画的心情用「平静」那组，平静也没有就是像素小猫。",
         "Import pictures, GIFs or videos (see-through where the file has an alpha channel); file names pick the mood. A mood "
         "without its own uses Calm, and without Calm the pixel cat."));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* gridBox = new QWidget(body);
  auto* grid = new QGridLayout(gridBox);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  std::vector<QWidget*> tiles;
  const CatOutfit& outfit = wardrobe_.outfit();
  const QString pixelName = LQ("像素小猫", "Pixel cat");
  auto tip = [](bool worn, const QString& name) {
    return worn ? LQ("现在穿着这套", "This look is on")
                : LQ("穿上「", "Wear “") + name + LQ("」", "”");
  };
  // The pixel cat's tile is the one that gets the wardrobe, which makes CatLookTile show a live
  // preview instead of a picture. It counts as worn when the outfit names no look.
  auto* plain = new CatLookTile(pixelName, &wardrobe_, std::nullopt, std::nullopt, !outfit.skin);
  plain->setToolTip(tip(!outfit.skin, pixelName));
  connect(plain, &QAbstractButton::clicked, this, [this] { wearSkin(std::nullopt); });
  tiles.push_back(plain);
  for (const auto& skin : wardrobe_.skins()) {
    const auto calm = skin.frames.find("calm");
    // A look may lack calm frames, or have the key with an empty list; both cases keep the
    // placeholder, and front() is not called.
    const bool pictured = calm != skin.frames.end() && !calm->second.empty();
    // An outfit without a look compares unequal to any id, so no library tile is marked then.
    const bool worn = outfit.skin == skin.id;
    auto* tile = new CatLookTile(q(skin.name), nullptr, std::nullopt,
                                 pictured ? skin.crop(calm->second.front()) : std::nullopt, worn);
    if (pictured) thumbInto(calm->second.front(), tile, [tile](const QImage& picture) { tile->setPicture(picture); });
    tile->setToolTip(tip(worn, q(skin.name)));
    // The handler runs later, when the list this loop walks may have changed, so it keeps its own
    // copy of the id.
    const std::string id = skin.id;
    connect(tile, &QAbstractButton::clicked, this, [this, id] { wearSkin(id); });
    tiles.push_back(tile);
  }
  auto* import = new CatImportTile;
  connect(import, &QAbstractButton::clicked, this, &CatSettingsPage::importLooks);
  tiles.push_back(import);
  // Fills row by row: with 3 columns, the tile at index 4 lands in row 1, column 1. Adding a tile
  // also gives it gridBox as its parent.
  for (size_t i = 0; i < tiles.size(); ++i) grid->addWidget(tiles[i], int(i) / columns_, int(i) % columns_);
  column->addWidget(gridBox);
  if (failed_) {
    auto* line = new QLabel(LQ("没找到能用的图片或视频", "No pictures or videos found"), body);
    line->setObjectName("nimbar-cat-settings-failed");
    line->setFont(catSettingsFont(12));
    line->setStyleSheet("color: #FF3B30; margin: 0 12px 12px 12px;");
    column->addWidget(line);
  }
  group->add(body);
  return group;
}

// The rest runs in the callback, once files were picked. A successful import is worn at once; a
// failed one changes no outfit, so the page asks for the rebuild itself to show the line that
// buildLooks adds for failed_.
void CatSettingsPage::importLooks() {
  CatSettingsWindow::pick(true, this, [this](const std::vector<std::filesystem::path>& picked) {
    const auto id = wardrobe_.importSkin(picked, std::nullopt);
    failed_ = !id;
    if (id) {
      wearSkin(*id);
    } else {
      scheduleRebuild();
    }
  });
}

// ---- size ----

QWidget* CatSettingsPage::buildSize() {
  auto* group = new CatSettingsGroup(LQ("大小", "Size"),
                                     LQ("贴在屏幕边上时露出一半；像素小猫的格子跟着一起变大。",
                                        "At a screen edge half of it peeks in; the pixel cat's cells grow with it."));
  auto* control = new QWidget;
  auto* row = new QHBoxLayout(control);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* small = new QLabel(LQ("小", "S"), control);
  auto* large = new QLabel(LQ("大", "L"), control);
  for (auto* l : {small, large}) {
    l->setFont(catSettingsFont(11));
    l->setStyleSheet("color: " + catSecondaryColor(this).name());
  }
  auto* slider = new QSlider(Qt::Horizontal, control);
  slider->setAccessibleName(LQ("屏幕小猫的大小", "Screen cat size"));
  slider->setFixedWidth(220);
  slider->setRange(int(catScreenSizeMin), int(catScreenSizeMax));
  slider->setSingleStep(4);
  slider->setPageStep(4);
  // A size dragged but not yet saved wins over the stored one, so a rebuild in the middle of a
  // drag shows the dragged value. Without either, the default appears.
  const double shown = size_.value_or(wardrobe_.outfit().size.value_or(catScreenSizeDefault));
  // Set before the handlers are connected; otherwise merely building the section would save a
  // size.
  slider->setValue(int(shown));
  sizeValue_ = new QLabel(QString::number(int(shown)) + " pt", control);
  sizeValue_->setObjectName("nimbar-cat-settings-size");
  sizeValue_->setFont(catSettingsFont(12));  // the face's digits are equally wide
  sizeValue_->setFixedWidth(52);
  sizeValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(slider, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
  // While the handle is dragged the value is just kept in size_, and the release saves it once.
  // Changes without a press of the handle, such as arrow keys, are saved at once. The slider can
  // stop between steps, so the label shows the snapped value: at 57 it reads 56 pt.
  connect(slider, &QSlider::valueChanged, this, [this](int value) {
    const double x = snapped(value);
    if (sizeValue_) sizeValue_->setText(QString::number(int(x)) + " pt");
    if (dragging_) {
      size_ = x;
    } else {
      saveSize(x);
    }
  });
  connect(slider, &QSlider::sliderReleased, this, [this] {
    dragging_ = false;
    // A press and release without movement leaves size_ empty and saves nothing.
    if (size_) saveSize(*size_);
  });
  row->addWidget(small);
  row->addWidget(slider);
  row->addWidget(large);
  row->addWidget(sizeValue_);
  group->add(catSettingsRow(LQ("屏幕小猫的大小", "Screen cat size"), control));
  return group;
}

void CatSettingsPage::saveSize(double size) {
  CatOutfit outfit = wardrobe_.outfit();
  // The default is stored as no size at all. The exact comparison works because snapped yields
  // whole numbers: 48 + 2 * 4 is exactly 56. size_ is emptied last, after which the outfit alone
  // holds the size.
  outfit.size = size == catScreenSizeDefault ? std::nullopt : std::optional<double>(size);
  wardrobe_.wear(outfit);
  size_.reset();
}

// ---- accessories ----

QWidget* CatSettingsPage::buildAccessories() {
  auto* group = new CatSettingsGroup(
      LQ("像素小猫的配件", "Pixel cat accessories"),
      LQ("配件只戴在像素小猫上；穿着自定义形象时选配件，会换回像素小猫。毛色只换平静时的颜色，干活、等你、出错时还是状态色。",
         "Accessories show on the pixel cat only; picking one while a look is worn puts the pixel cat back. Fur "
         "colours only the calm cat; working, waiting and failed keep their colours."));
  const CatOutfit& outfit = wardrobe_.outfit();
  const std::vector<std::pair<CatSlot, QString>> slotRows = {
      {CatSlot::hat, LQ("帽子", "Hat")}, {CatSlot::eyes, LQ("眼睛", "Eyes")}, {CatSlot::neck, LQ("脖子", "Neck")}};
  bool first = true;
  for (const auto& [slot, label] : slotRows) {
    // The empty id stands for wearing nothing; catSettingsMenu turns it into nullopt before it
    // reaches the handler.
    std::vector<std::pair<std::string, QString>> options = {{"", LQ("不戴", "None")}};
    for (const auto& a : catAccessories())
      if (a.slot == slot) options.emplace_back(a.id, q(a.name()));
    // A plain copy, because before C++20 a lambda can't capture a structured binding.
    const CatSlot s = slot;
    auto* menu = catSettingsMenu(label, outfit[slot], options, [this, s](std::optional<std::string> value) {
      CatOutfit next = wardrobe_.outfit();
      next[s] = value;
      // Accessories show on the pixel cat alone, so a pick takes off the worn look, and so does
      // picking "None". The fur menu below does the same.
      next.skin.reset();
      wardrobe_.wear(next);
    });
    group->add(catSettingsRow(label, menu), !first);
    first = false;
  }
  std::vector<std::pair<std::string, QString>> furs = {{"", LQ("默认", "Default")}};
  for (const auto& f : catFurs()) furs.emplace_back(f.id, q(f.name()));
  auto* fur = catSettingsMenu(LQ("毛色", "Fur"), outfit.fur, furs, [this](std::optional<std::string> value) {
    CatOutfit next = wardrobe_.outfit();
    next.fur = value;
    next.skin.reset();
    wardrobe_.wear(next);
  });
  group->add(catSettingsRow(LQ("毛色", "Fur"), fur), true);
  return group;
}

// ---- library ----

QWidget* CatSettingsPage::buildLibrary() {
  QString footer = LQ("点一格换掉这种心情的图，右键可以清掉；暗着的格子表示这种心情借用平静或像素小猫。",
                      "Click a tile to replace that mood, right-click to clear it; dimmed tiles borrow Calm or the "
                      "pixel cat.");
  if (clipPack())
    footer += LQ("「", " The ") + clipPackName() +
              LQ("」素材采用 CC BY-NC-SA 许可，仅限个人非商业使用。",
                 " clips are licensed CC BY-NC-SA, for personal non-commercial use only.");
  auto* group = new CatSettingsGroup(LQ("形象库", "Look library"), footer);
  bool first = true;
  for (const auto& skin : wardrobe_.skins()) {
    // The divider goes above a row, so the first card gets none.
    group->add(buildCard(skin), !first);
    first = false;
  }
  if (clipPack()) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* button = new QPushButton(clipPackName() + LQ(" 素材…", " Clips…"), row);
    button->setToolTip(LQ("在浏览器里打开 ", "Opens the download page of the ") + clipPackName() +
                       LQ(" 的 macOS 素材下载页", " macOS clips in the browser"));
    connect(button, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(clipPackUrl())); });
    layout->addWidget(button);
    layout->addStretch(1);
    group->add(row, true);
  }
  return group;
}

QWidget* CatSettingsPage::buildCard(const CatSkin& skin) {
  auto* card = new QWidget;
  card->setAccessibleName(q(skin.name));
  card->setObjectName("nimbar-cat-settings-card");
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* name = new QLineEdit(q(skin.name), card);
  name->setPlaceholderText(LQ("名字", "Name"));
  name->setAccessibleName(LQ("名字", "Name"));
  name->setAccessibleDescription(q(skin.name));
  name->setFrame(false);
  name->setFont(catSettingsFont(13, QFont::Medium));
  name->setStyleSheet("QLineEdit { background: transparent; border: none; }");
  const std::string id = skin.id;
  // textEdited reports typing but not setText, so filling the field doesn't rename. Each keystroke
  // goes straight to the wardrobe.
  connect(name, &QLineEdit::textEdited, this, [this, id](const QString& text) { wardrobe_.rename(id, text.toStdString()); });
  header->addWidget(name, 1);
  auto* trash = new CatTrashButton(card);
  connect(trash, &QAbstractButton::clicked, this, [this, id] {
    // Looks the skin up again by id, so the question shows its current name even after edits in
    // the field, which don't rebuild the card. If the id is gone, nothing is asked. askToDelete
    // returns before an answer, so the list isn't changed under this loop.
    for (const auto& s : wardrobe_.skins())
      if (s.id == id) askToDelete(s);
  });
  header->addWidget(trash);
  column->addLayout(header);
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(0);  // the tiles' own margins leave 8 points
  for (const auto& mood : catSkinMoods()) tiles->addWidget(buildMoodTile(skin, mood));
  tiles->addStretch(1);
  column->addLayout(tiles);
  return card;
}

QWidget* CatSettingsPage::buildMoodTile(const CatSkin& skin, const std::string& mood) {
  // Static, because `frames` returns references and a missing mood needs an empty list that
  // outlives the call.
  static const std::vector<std::filesystem::path> none;
  auto frames = [&](const std::string& key) -> const std::vector<std::filesystem::path>& {
    auto it = skin.frames.find(key);
    return it == skin.frames.end() ? none : it->second;
  };
  const auto& own = frames(mood);
  const auto& calm = frames("calm");
  // A mood without frames borrows those of calm; calm has nobody to borrow from. With 3 calm
  // frames and none for "working", the working tile shows the first calm frame dimmed, with no
  // count and the hint "Uses Calm". If calm is empty too, the dimmed pixel cat stays.
  const auto& shown = !own.empty() ? own : (mood == "calm" ? none : calm);
  CatMoodTile::Look look;
  look.caption = q(catSkinMoodName(mood));
  look.own = !own.empty();
  look.count = int(own.size());
  look.pixelMood = mood == "calm" ? AgentCatMood::calm : AgentCatMood::working;
  if (!shown.empty()) look.crop = skin.crop(shown.front());
  look.hint = look.own ? QStringLiteral(" ")
              : (mood == "calm" || calm.empty()) ? LQ("用像素小猫", "Pixel cat")
                                                 : LQ("用平静", "Uses Calm");
  auto* tile = new CatMoodTile(look, wardrobe_);
  if (!shown.empty()) thumbInto(shown.front(), tile, [tile](const QImage& picture) { tile->setPicture(picture); });
  tile->setToolTip(LQ("换「", "Replace the ") + look.caption + LQ("」这一组", " frames"));
  const std::string id = skin.id;
  // Shared by a click on the tile and its menu's "Replace…" entry. The ids are copied, as the
  // picker may answer after this tile is gone.
  auto replace = [this, id, mood] {
    CatSettingsWindow::pick(false, this, [this, id, mood](const std::vector<std::filesystem::path>& files) {
      wardrobe_.replace(id, mood, files);
    });
  };
  connect(tile, &QAbstractButton::clicked, this, replace);
  connect(tile, &CatMoodTile::replaceAsked, this, replace);
  connect(tile, &CatMoodTile::clearAsked, this, [this, id, mood] { wardrobe_.clear(id, mood); });
  return tile;
}

void CatSettingsPage::askToDelete(const CatSkin& skin) {
  // Keeps a copy until the box is answered, independent of rebuilds that may happen meanwhile.
  deleting_ = skin;
  const QString title = LQ("删掉「", "Delete “") + q(skin.name) + LQ("」？", "”?");
  auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
  box->setInformativeText(LQ("只删形象库里的副本，你原来的文件还在。", "Only the library's copy goes; your original files stay."));
  auto* remove = box->addButton(LQ("删掉", "Delete"), QMessageBox::DestructiveRole);
  box->addButton(LQ("取消", "Cancel"), QMessageBox::RejectRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  connect(box, &QMessageBox::finished, this, [this, box, remove] {
    // Any way of closing the box other than the delete button leaves the look alone. The copy is
    // dropped afterwards, since its id is still needed for the removal.
    if (box->clickedButton() == remove && deleting_) wardrobe_.remove(deleting_->id);
    deleting_.reset();
  });
  // A QPointer, so confirmation() turns null by itself when the closed box deletes itself.
  confirmation_ = box;
  box->open();
}

// ---- reset ----

QWidget* CatSettingsPage::buildReset() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  auto* reset = new QPushButton(LQ("全部换回默认", "Back to the Plain Cat"), row);
  reset->setToolTip(LQ("摘掉配件、换回像素小猫，大小不变", "Take off accessories and the look; the size stays"));
  // An outfit with nothing but the current size is what the button leads to; if the cat already
  // wears exactly that, the button is disabled.
  CatOutfit plain;
  plain.size = wardrobe_.outfit().size;
  reset->setEnabled(wardrobe_.outfit() != plain);
  connect(reset, &QPushButton::clicked, this, [this] {
    CatOutfit next;
    next.size = wardrobe_.outfit().size;
    wardrobe_.wear(next);
  });
  layout->addWidget(reset);
  return row;
}

}  // namespace nimbar
