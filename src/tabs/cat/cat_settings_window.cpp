/*
 * Builds the cat settings window, a sidebar of cats beside the page of the selected one, and the
 * dialog through which look files are picked. The selection object is the state they share: a
 * click on a row or a call to CatSettingsWindow::show sets the cat, and the changed signal makes
 * the view rebuild its sidebar and page. The window is deleted when it closes, while the selection
 * belongs to a process-wide object and is still there for the next opening. Picking runs apart
 * from this, through a replaceable picker function or the dialog, and both hand their result to
 * the same guard.
 */
#include "tabs/cat/cat_settings_window.h"

#include "cat/cat_skin.h"
#include "cat/cat_wardrobe.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "tabs/cat/cat_settings_page.h"
#include "tabs/cat/cat_settings_parts.h"
#include "tabs/cat/cat_skin_view.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// A file pattern matching an extension in any letter case: "*.[pP][nN][gG]".
QString anyCase(const std::string& extension) {
  QString pattern = "*.";
  for (QChar c : q(extension)) {
    // Characters without case stay as they are, so "mp4" becomes "*.[mM][pP]4".
    if (c.isLetter())
      pattern += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
    else
      pattern += c;
  }
  return pattern;
}

// Qt's file dialog picks files or folders, not both: this one also takes
// selected folders as picks when it may.
class CatOpenDialog : public QFileDialog {
 public:
  CatOpenDialog(bool folders, QWidget* parent) : QFileDialog(parent), folders_(folders) {
    // The grid layout, the file name edit and the button box used below belong to Qt's own widget
    // dialog. A native dialog would offer none of them.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const auto& type : catSkinImageTypes()) patterns << anyCase(type);
    setNameFilter(LQ("图片和视频", "Pictures and videos") + " (" + patterns.join(' ') + ")");
    setLabelText(QFileDialog::Accept, LQ("导入", "Import"));
    setWindowTitle(LQ("导入", "Import"));
    auto* message = new QLabel(
        folders ? LQ("选几张图、GIF 或透明视频（.mov），也可以选一个文件夹；文件名里有「干活 / 等你 / 完成 / 出错」之类的会自动对上。",
                     "Pick pictures, GIFs or transparent videos (.mov), or a folder; names like working, waiting, "
                     "done or failed are matched to moods.")
                : LQ("选这一组的图、GIF 或透明视频，选几张就按顺序轮流放。",
                     "Pick the pictures, GIFs or transparent videos for this mood; several play in turn."),
        this);
    message->setWordWrap(true);
    // The message gets a new row after the existing ones; the column span of -1 stretches it to
    // the right edge of the grid.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(message, grid->rowCount(), 0, 1, -1);
    // The dialog names its button "Open" while a folder is chosen; here a
    // folder is imported too, so the button keeps saying so.
    if (folders) {
      connect(this, &QFileDialog::currentChanged, this, &CatOpenDialog::keepImportLabel);
      // The label is also put back as the typed name changes. Slots run in the order they were
      // connected, so this one follows those the dialog connected earlier.
      if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        connect(edit, &QLineEdit::textChanged, this, &CatOpenDialog::keepImportLabel);
    }
  }

  std::vector<std::filesystem::path> picks;

  // Without a folder among the picks, or when folders are not allowed, Qt's own accept decides,
  // and it enters a folder instead of returning it. With one folder or more the QFileDialog step
  // is skipped and QDialog::accept closes the dialog at once, so files selected beside the folder
  // are handed over too.
  void accept() override {
    const QStringList chosen = selectedFiles();
    bool folder = false;
    for (const auto& path : chosen) folder = folder || QFileInfo(path).isDir();
    if (!folders_ || !folder) {
      // Taken first: accepting tells finished() at once. A dialog that
      // does not accept yet (it opened a folder) takes them again later.
      take(chosen);
      QFileDialog::accept();
      return;
    }
    take(chosen);
    QDialog::accept();
  }

 private:
  void keepImportLabel() {
    // The button is found by its role, since its text is the very thing that changes.
    auto* box = findChild<QDialogButtonBox*>();
    if (!box) return;
    for (auto* button : box->buttons())
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) button->setText(LQ("导入", "Import"));
  }
  void take(const QStringList& paths) {
    // One dialog can come through here several times, for instance when it first enters a folder,
    // so the last selection replaces the earlier ones.
    picks.clear();
    for (const auto& path : paths) picks.emplace_back(path.toStdString());
  }
  bool folders_;
};

}  // namespace

void catSettingsOpenDialog(bool folders, QWidget* parent, CatSettingsWindow::Picked done) {
  auto* dialog = new CatOpenDialog(folders, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Both conditions count: picks may already be filled by an accept that did not close the dialog,
  // and a later cancel must still hand over nothing. The dialog is deleted on close, so the picks
  // are read here, while it is alive.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    if (result == QDialog::Accepted && !dialog->picks.empty()) done(dialog->picks);
  });
  dialog->open();
}

// ---- selection ----

void CatSettingsSelection::setCat(CatSettingsCat cat) {
  // Selecting the same cat again emits nothing, so bringing up an open window for its current cat
  // keeps the page as it is.
  if (cat == cat_) return;
  cat_ = cat;
  emit changed();
}

// ---- sidebar row ----

CatSettingsSidebarRow::CatSettingsSidebarRow(CatSettingsCat cat, CatWardrobe& wardrobe, bool selected,
                                             QWidget* parent)
    : QAbstractButton(parent), cat_(cat) {
  setText(q(cat.name()));
  setCheckable(true);
  setChecked(selected);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(42);
  setToolTip(cat == CatSettingsCat::screen
                 ? LQ(cat.name() + "的形象、配件和大小", cat.name() + ": look, accessories and size")
                 : LQ(cat.name() + "的形象、配件", cat.name() + ": look, accessories"));
  // The preview sits exactly on the dark square that paintEvent draws at (8, 6), 30 by 30.
  // Children paint over their parent, so the square becomes its background; move one and the other
  // must follow.
  auto* preview = new CatSettingsPreview(wardrobe, AgentCatMood::calm, false, 2, this);
  preview->setGeometry(8, 6, 30, 30);
}

void CatSettingsSidebarRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool selected = isChecked();
  if (selected) {
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(back, palette().color(QPalette::Highlight));
  }
  QPainterPath square;
  square.addRoundedRect(QRectF(8, 6, 30, 30), 7, 7);
  QColor black(Qt::black);
  black.setAlphaF(0.88);
  p.fillPath(square, black);
  QFont name;
  name.setPointSizeF(13);
  name.setWeight(QFont::Medium);
  QFont note;
  note.setPointSizeF(11);
  // The text starts 10 past the square and stops 8 before the edge: in a row 190 wide, x is 48 and
  // w is 134. The name takes y 4 to 22 and the note 22 to 38 of the 42.
  const double x = 8 + 30 + 10, w = width() - x - 8;
  p.setFont(name);
  p.setPen(selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
  p.drawText(QRectF(x, 4, w, 18), Qt::AlignLeft | Qt::AlignVCenter, text());
  p.setFont(note);
  // On the highlight the note is white at 204/255, or 80 percent, so it stays fainter than the
  // name.
  QColor noteColor = selected ? QColor(255, 255, 255, 204) : catSecondaryColor(this);
  p.setPen(noteColor);
  p.drawText(QRectF(x, 22, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(note).elidedText(q(cat_.note()), Qt::ElideRight, w));
}

// ---- the view ----

CatSettingsView::CatSettingsView(CatSettingsSelection& selection, QWidget* parent)
    : QWidget(parent), selection_(selection), sidebar_(new QWidget(this)) {
  setMinimumSize(680, 480);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_->setFixedWidth(210);
  sidebar_->setObjectName("nimbar-cat-settings-sidebar");
  auto* list = new QVBoxLayout(sidebar_);
  list->setContentsMargins(10, 40, 10, 10);
  list->setSpacing(2);
  row->addWidget(sidebar_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setStyleSheet("color: rgba(128,128,128,0.3);");
  row->addWidget(divider);
  connect(&selection_, &CatSettingsSelection::changed, this, [this] {
    refreshSidebar();
    showPage();
  });
  // The first fill is done by hand, because the cat was chosen before this view existed to hear
  // the signal.
  refreshSidebar();
  showPage();
}

void CatSettingsView::refreshSidebar() {
  auto* list = static_cast<QVBoxLayout*>(sidebar_->layout());
  // takeAt passes the layout item to the caller, hence the delete below. The trailing stretch is
  // an item without a widget.
  while (auto* item = list->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();  // gone at once for the eye and the screen reader
      // Deletion waits for the event loop, because this can run inside the clicked signal of the
      // very row being removed.
      w->deleteLater();
    }
    delete item;
  }
  for (const auto& cat : CatSettingsCat::allCases()) {
    if (!cat.available()) continue;
    auto* row = new CatSettingsSidebarRow(cat, cat.wardrobe(), cat == selection_.cat(), sidebar_);
    connect(row, &QAbstractButton::clicked, this, [this, cat] {
      selection_.setCat(cat);
      // A click on the row already selected unchecks that checkable button, and setCat then emits
      // nothing. Listing the rows again restores the check; after a real change it merely repeats
      // what the signal did.
      refreshSidebar();
    });
    list->addWidget(row);
  }
  list->addStretch(1);
}

void CatSettingsView::showPage() {
  auto* row = static_cast<QHBoxLayout*>(layout());
  if (page_) {
    row->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
  }
  const CatSettingsCat cat = selection_.cat();
  page_ = new CatSettingsPage(cat, cat.wardrobe(), this);
  // The page is the last item after sidebar and divider, and the only one with a stretch factor,
  // so it takes the width the fixed sidebar leaves.
  row->addWidget(page_, 1);
}

void CatSettingsView::changeEvent(QEvent* event) {
  // A companion installed while the window is open shows its cat when the
  // window comes back to the front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) refreshSidebar();
  QWidget::changeEvent(event);
}

// ---- the window ----

CatSettingsWindow& CatSettingsWindow::shared() {
  // Held by a pointer and not destroyed at exit, so no widget code runs after the application
  // object has gone.
  static auto* window = new CatSettingsWindow;
  return *window;
}

void CatSettingsWindow::show(CatSettingsCat cat) {
  // The cat is set before a window is made, so a new view starts on the right page; an existing
  // view switches through the changed signal.
  selection_.setCat(cat);
  if (!window_) {
    // A plain window, not one of the application's auxiliary windows: it
    // gives the application no presence of its own, and closing it hands
    // the keyboard nowhere. Ctrl+W closes it all the same.
    auto* window = new QWidget(nullptr, Qt::Window);
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    connect(close, &QShortcut::activated, window, &QWidget::close);
    // Closing deletes the window and its view. Both are held in a QPointer, which turns null then,
    // so the next show builds a new pair.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName("nimbar-cat-settings");
    window->setWindowTitle(LQ("小猫设置", "Cat Settings"));
    window->setMinimumSize(680, 480);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new CatSettingsView(selection_, window);
    layout->addWidget(view_);
    window->resize(780, 640);
    if (auto* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Half the size is taken from the centre: a free area of 1920 x 1080 at the origin has its
      // centre at (959, 539), which puts the window at (569, 219).
      window->move(area.center() - QPoint(780 / 2, 640 / 2));
    }
    window_ = window;
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

CatSettingsWindow::Picker& CatSettingsWindow::picker() {
  // Starts as an empty function, which pick() reads as "use the dialog". It is returned by
  // reference so that it can be replaced.
  static Picker picker;
  return picker;
}

void CatSettingsWindow::pick(bool folders, QObject* context, Picked done) {
  QPointer<QObject> alive(context);
  // The dialog may still be open when the context is destroyed; the QPointer is then null and the
  // picks are dropped instead of reaching a callback whose owner is gone.
  auto guarded = [alive, done = std::move(done)](const std::vector<std::filesystem::path>& picked) {
    if (alive && !picked.empty()) done(picked);
  };
  if (picker()) {
    guarded(picker()(folders));
    return;
  }
  catSettingsOpenDialog(folders, shared().window(), std::move(guarded));
}

}  // namespace nimbar
