/*
 * Builds the About page from rows, some of which redraw themselves. Passing state lives in one
 * AboutState owned by the page; the version button and the reset row change it and redraw on its
 * signal, so a change by either redraws both. The update row instead follows the updater's own
 * signal, with updater() choosing between a set one and the shared one. Links and hooks are looked
 * up again at the click. AboutState has Q_OBJECT in a .cpp, hence the moc include at the end.
 */
#include "settings/settings_about_page.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/onboarding_hooks.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_links.h"
#include "settings/settings_palette.h"
#include "settings/settings_window.h"
#include "update/net/nimbar_updater.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbar {
namespace {

// A QPointer turns null when the set updater is destroyed, so updater() then falls back to the
// shared one instead of following a dangling pointer.
QPointer<NimbarUpdater>& updaterSlot() {
  static QPointer<NimbarUpdater> slot;
  return slot;
}

NimbarUpdater& updater() { return updaterSlot() ? *updaterSlot() : NimbarUpdater::shared(); }

// The page's passing state: the reset waiting for its second click and the
// version just copied. It goes with the page.
class AboutState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // True between the first click on Restore and the confirming one. Kept here because the button
  // itself is replaced by each redraw.
  bool confirmReset = false;
  bool copied = false;
  void changed() { emit redraw(); }
 signals:
  void redraw();
};

QString versionText() {
  const auto& links = nimbarSettingsLinks();
  return nimbarAboutVersionText(links.version, links.build);
}

// A button painted as bare text: the version or, for 1.5 s after a click, the copy notice.
class VersionButton : public QAbstractButton {
 public:
  explicit VersionButton(AboutState* state) : state_(state) {
    setObjectName("nimbar-about-version");
    setToolTip(LQ("复制版本信息", "Copy version info"));
    setFont(nimbarFont(12));
    setCursor(Qt::PointingHandCursor);
    retext();
    connect(state, &AboutState::redraw, this, &VersionButton::retext);
    connect(this, &QAbstractButton::clicked, this, &VersionButton::copy);
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 8, fontMetrics().height() + 4}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(nimbarSettingsColors().secondary);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  void retext() {
    setText(state_->copied ? LQ("已复制版本信息", "Version info copied") : LQ("版本 ", "Version ") + versionText());
    setAccessibleName(text());
    // The two texts differ in width; without this the layout would keep the size of the old one.
    updateGeometry();
    update();
  }
  void copy() {
    QApplication::clipboard()->setText(nimbarAboutCopyText(versionText()));
    state_->copied = true;
    state_->changed();
    QPointer<AboutState> state = state_;
    // The state is the timer's context, so when the page goes within the 1.5 s the call is
    // dropped. The lambda leaves the button out and needs only the state alive.
    QTimer::singleShot(1500, state_, [state] {
      state->copied = false;
      state->changed();
    });
  }
  AboutState* state_;
};

QWidget* header(AboutState* state) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(8);
  auto* icon = new QLabel(box);
  icon->setFixedSize(64, 64);
  QPixmap pixmap = QApplication::windowIcon().pixmap(64, 64);
  if (pixmap.isNull()) {
    // Without a window icon the section's icon is painted: 128x128 pixels at ratio 2 give 64x64
    // logical units, with 2 units free on each side of the 60-unit icon.
    pixmap = QPixmap(64 * 2, 64 * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    // Lives only in this block, so painting has ended before the pixmap is handed to the label.
    QPainter p(&pixmap);
    nimbarPaintSettingsIcon(p, QRectF(2, 2, 60, 60), NimbarSettingsSection::about);
  }
  icon->setPixmap(pixmap);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* name = new QLabel("Zarn Nimbar", box);
  name->setFont(nimbarFont(20, QFont::Bold));
  QPalette pal = name->palette();
  pal.setColor(QPalette::WindowText, nimbarSettingsColors().primary);
  name->setPalette(pal);
  column->addWidget(name, 0, Qt::AlignHCenter);
  // Without a version there is nothing to show or copy, so the button is left out.
  if (!nimbarSettingsLinks().version.isEmpty()) column->addWidget(new VersionButton(state), 0, Qt::AlignHCenter);
  return box;
}

// Redrawn in place whenever the updater changes.
QWidget* updateRow() {
  return new NimbarSettingsRedrawn(&updater(), &NimbarUpdater::changed, [] {
    // Runs again for each change signal, so title, enabled state and note are read at that moment.
    // busy() is asked first: an updater both busy and available shows "Please wait…" and its
    // button is disabled.
    auto& u = updater();
    const QString title = u.busy()        ? LQ("请稍候…", "Please wait…")
                          : u.available() ? LQ("下载并重启", "Download and restart")
                                          : LQ("检查更新", "Check for updates");
    auto* button = nimbarSettingsAction(title, [] {
      auto& now = updater();
      if (now.available()) now.installAndRestart();
      else now.check(false);
    });
    button->setObjectName("nimbar-check-update");
    button->setEnabled(!u.busy());
    const QString note = u.message().empty() ? LQ("Nimbar 独立检查和安装更新。", "Nimbar checks and installs its own updates.")
                                             : QString::fromStdString(u.message());
    return new NimbarSettingsRow(LQ("软件更新", "Software update"), note, button);
  });
}

QWidget* linkRow(const QString& label, const QString& note, const QString& button, const char* id,
                 std::function<QUrl()> url) {
  // The address is made at the click, not when the row is built, so a feedback mail carries the
  // version known then.
  auto* action = nimbarSettingsAction(button, [url = std::move(url)] { QDesktopServices::openUrl(url()); });
  action->setObjectName(QString("nimbar-about-") + id);
  return new NimbarSettingsRow(label, note, action);
}

void addLinks(NimbarSettingsGroup* group) {
  const auto& links = nimbarSettingsLinks();
  group->addRow(linkRow(LQ("官网", "Website"), QUrl(links.website).host(), LQ("打开", "Open"), "website",
                        [] { return nimbarAboutWebsite(nimbarSettingsLinks()); }));
  group->addRow(linkRow(LQ("反馈问题", "Send feedback"),
                        LQ("发邮件到 ", "Email ") + links.email +
                            LQ("，主题里自动带上版本号。", "; the subject includes your version."),
                        LQ("写邮件", "Email"), "feedback",
                        [] { return nimbarAboutFeedback(nimbarSettingsLinks(), versionText()); }));
  group->addRow(linkRow(LQ("加入社区", "Join the community"), "Discord", LQ("打开", "Open"), "community",
                        [] { return nimbarSettingsLinks().discord; }));
  group->addRow(linkRow(LQ("隐私政策", "Privacy Policy"), "", LQ("打开", "Open"), "privacy",
                        [] { return nimbarAboutPage(nimbarSettingsLinks(), "/privacy"); }));
  group->addRow(linkRow(LQ("使用条款", "Terms of Use"), "", LQ("打开", "Open"), "terms",
                        [] { return nimbarAboutPage(nimbarSettingsLinks(), "/terms"); }));
}

QWidget* meetRow() {
  auto* open = nimbarSettingsAction(LQ("打开", "Open"), [] {
    NimbarSettingsWindow::close();
    // The hook is asked for again: it set the button's enabled state when the row was built and
    // may be empty by now, in which case the click only closes the settings.
    if (auto& show = nimbarOnboardingShowHook()) show(true, false);
  });
  open->setObjectName("nimbar-about-onboarding");
  open->setEnabled(static_cast<bool>(nimbarOnboardingShowHook()));
  return new NimbarSettingsRow(LQ("认识 Zarn Nimbar", "Meet Zarn Nimbar"),
                               LQ("重新体验开场与操作引导。", "Replay the opening and hands-on guide."), open);
}

QWidget* resetRow(NimbarModel* model, AboutState* state) {
  return new NimbarSettingsRedrawn(state, &AboutState::redraw, [model, state] {
    const bool confirm = state->confirmReset;
    auto* button = nimbarSettingsAction(confirm ? LQ("确认恢复", "Confirm") : LQ("恢复", "Restore"), [model, state] {
      // First click: confirmReset is false, so the preferences stay and it turns true. Second
      // click: the defaults are assigned and it turns false again. No timer ends the wait; it
      // lasts until the second click or until the page goes.
      if (state->confirmReset) model->pref = NimbarPreferences();
      state->confirmReset = !state->confirmReset;
      // Redrawn on a later turn: this button goes with the redraw.
      QTimer::singleShot(0, state, [state] { state->changed(); });
    });
    button->setObjectName("nimbar-settings-reset");
    if (confirm) button->setStyleSheet("color: #FF3B30;");
    const QString note = confirm ? LQ("再点一次确认：所有 Nimbar 偏好回到默认值，任务和专注记录不受影响。",
                                      "Click again to confirm: every Nimbar preference goes back to its default; "
                                      "tasks and focus records stay.")
                                 : LQ("只恢复 Nimbar 偏好，不影响任务和专注记录。",
                                      "Only resets Nimbar preferences, not tasks or focus records.");
    return new NimbarSettingsRow(LQ("恢复默认设置", "Restore default settings"), note, button);
  });
}

QWidget* quitRow() {
  auto* quit = nimbarSettingsAction(LQ("退出", "Quit"), [] { QCoreApplication::quit(); });
  quit->setObjectName("nimbar-about-quit");
  return new NimbarSettingsRow(LQ("退出 Zarn Nimbar", "Quit Zarn Nimbar"),
                               LQ("Nimbar和 AI 会话的监听都会停止，再次打开 Zarn Nimbar 即可恢复。",
                                  "Stops the nimbar and AI session tracking until you open Zarn Nimbar again."),
                               quit);
}

}  // namespace

// Takes no ownership; null brings back the shared updater. Call it before the page is built, since
// the update row connects to the updater found at that time.
void setNimbarAboutUpdater(NimbarUpdater* updater) { updaterSlot() = updater; }

QWidget* nimbarAboutPage(NimbarModel* model) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(22);
  // A child of the page, so it goes with the rows that hold raw pointers to it. It must exist
  // before header() and resetRow() connect to it.
  auto* state = new AboutState(page);
  column->addWidget(header(state));
  auto* update = new NimbarSettingsGroup("", "", page);
  update->addRow(updateRow());
  column->addWidget(update);
  auto* links = new NimbarSettingsGroup("", "", page);
  addLinks(links);
  column->addWidget(links);
  auto* app = new NimbarSettingsGroup("", "", page);
  app->addRow(meetRow());
  app->addRow(resetRow(model, state));
  app->addRow(quitRow());
  column->addWidget(app);
  return page;
}

}  // namespace nimbar

#include "settings_about_page.moc"
