// Hosts the journal tab (argument "journal") or the calendar tab
// ("calendar") over a model with a few entries, for the on-screen tests.
// It logs what the model sends ("send <json>"), acknowledges a sent entry
// as the companion app does, and logs the status line ("message <text>")
// and the unsent entry ("journal <text>"). Keys reach the journal's key
// handling before the editor, as in the panel. The second argument is the
// home folder to use.
#include "view_host.h"

#include "core/language.h"
#include "model/journal_keys.h"
#include "model/nimbar_model.h"
#include "platform/key_layer.h"
#include "tabs/calendar/calendar_views.h"
#include "tabs/journal/journal_editor.h"
#include "tabs/journal/journal_tab.h"

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QTimer>

#include <cstdlib>

namespace {

nimbar::NimbarModel* gModel = nullptr;

void hostCallback(const char* text) {
  nimbar::test::hostLog(std::string("send ") + text);
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || message.value("action", "") != "journal") return;
  const std::string ack = nlohmann::json{{"requestId", message["requestId"]}}.dump();
  QTimer::singleShot(50, [ack] {
    if (gModel) gModel->ack(ack);
  });
}

// The panel's key handling: the journal's keys before the editor's own.
class JournalKeys : public QObject {
 public:
  explicit JournalKeys(nimbar::NimbarModel& model) : model_(model) {}

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* editor = qobject_cast<nimbar::JournalEditor*>(target);
    if (!editor) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto code = nimbar::storedKeyCode(key->key());
    return code && nimbar::journalTabKey(model_, *code, nimbar::storedEventFlags(key->modifiers()), editor->composing(),
                                         !editor->isReadOnly());
  }

 private:
  nimbar::NimbarModel& model_;
};

nlohmann::json snapshot() {
  using nlohmann::json;
  const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
  const std::string tomorrow = QDate::currentDate().addDays(1).toString("yyyy-MM-dd").toStdString();
  auto task = [](const std::string& id, const std::string& title) {
    return json{{"id", id},    {"title", title}, {"projectId", "p"}, {"project", "P"}, {"priority", 1},
                {"estimate", 30}, {"due", ""},    {"done", false},    {"today", true}, {"steps", json::array()},
                {"notes", ""},  {"focusMs", 0}};
  };
  auto entry = [](const std::string& id, const std::string& date, double start) {
    return json{{"id", id}, {"title", "Meeting " + id}, {"date", date}, {"startMin", start}, {"endMin", start + 45},
                {"allDay", false}, {"color", "#0a84ff"}};
  };
  return {{"revision", 1},
          {"tasks", json::array({task("T 1", "Write the report"), task("t2", "Paint the fence")})},
          {"notes", json::array({{{"id", "n1"}, {"text", "# Monday\n- [x] shipped [[Paint the fence]]"},
                                  {"at", "2026-03-07T09:00:00.000Z"}},
                                 {{"id", "n2"}, {"text", "Read **two** papers"}, {"at", "2026-03-07T11:30:00.000Z"}}})},
          {"ideas", json::array()},
          {"enabled", true},
          {"calendarGranted", true},
          {"rounds", 0},
          {"focusMs", 0},
          {"events", json::array()},
          {"agenda", json::array({entry("a", today, 480), entry("b", today, 1200), entry("c", tomorrow, 600)})}};
}

}  // namespace

int main(int argc, char** argv) {
  return nimbar::test::runViewHost(argc, argv, QSize(520, 420), [](const QStringList& args) -> QWidget* {
    const QString home = args.value(1);
    if (!home.isEmpty()) {
      setenv("HOME", home.toUtf8().constData(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8().constData(), 1);
    }
    nimbar::setNimbarEnglish(true);
    static nimbar::NimbarModel model(&hostCallback);
    gModel = &model;
    model.receive(snapshot().dump());
    QObject::connect(&model, &nimbar::NimbarModel::fieldChanged, [](const char* field) {
      const std::string_view name(field);
      if (name == "message") nimbar::test::hostLog("message " + *gModel->message);
      if (name == "journal") nimbar::test::hostLog("journal " + *gModel->journal);
    });
    // The panel's dark body under the view.
    auto onBody = [](QWidget* view) {
      QPalette palette = view->palette();
      palette.setColor(QPalette::Window, Qt::black);
      view->setPalette(palette);
      view->setAutoFillBackground(true);
      return view;
    };
    if (args.value(0) == "calendar") return onBody(new nimbar::NimbarCalendarPanel(model));
    auto* tab = new nimbar::NimbarJournalTab(model);
    tab->editor()->installEventFilter(new JournalKeys(model));
    return onBody(tab);
  });
}
