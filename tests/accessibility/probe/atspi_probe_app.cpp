// A tiny window for the accessibility harness test: a frameless tool window
// that never takes focus, holding two buttons painted our way and a hidden
// third ("Done") that shows once a file named like the pressed-file with
// ".show" appended exists (the test decides when, so no timing is guessed),
// and a fourth ("Empty") that is not hidden yet has no size, so no one sees it.
// Each press appends the button's accessible name as one line to the file
// named on the command line.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class ProbeButton : public QAbstractButton {
 public:
  ProbeButton(const QString& name, const QString& keyHint, const QString& objectName,
              QWidget* parent)
      : QAbstractButton(parent) {
    setText(name);
    setAccessibleName(name);
    setAccessibleDescription(keyHint);
    setObjectName(objectName);
    setFocusPolicy(Qt::NoFocus);
  }

  QSize sizeHint() const override { return {96, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), isDown() ? QColor(90, 90, 90) : QColor(40, 40, 40));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

void appendLine(const QString& path, const QString& line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  file.write((line + "\n").toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("NimbarAtspiProbe");
  if (argc < 2) return 2;
  const QString pressedFile = QString::fromLocal8Bit(argv[1]);

  QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.setObjectName("nimbar-probe-window");
  auto* layout = new QHBoxLayout(&window);
  const QString keyHint = QStringLiteral("Ctrl+,");
  auto* english = new ProbeButton(QStringLiteral("Settings"), keyHint, "nimbar-probe-settings", &window);
  auto* chinese = new ProbeButton(QStringLiteral("设置"), keyHint, "nimbar-probe-settings-zh", &window);
  auto* done = new ProbeButton(QStringLiteral("Done"), QString(), "nimbar-probe-done", &window);
  done->hide();
  auto* empty = new ProbeButton(QStringLiteral("Empty"), QString(), "nimbar-probe-empty", &window);
  empty->setGeometry(0, 0, 0, 0);
  layout->addWidget(english);
  layout->addWidget(chinese);
  layout->addWidget(done);
  QTimer reveal;
  QObject::connect(&reveal, &QTimer::timeout, done, [&] {
    if (!QFile::exists(pressedFile + ".show")) return;
    done->show();
    reveal.stop();
  });
  reveal.start(50);
  for (auto* button : {english, chinese, done, empty})
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [=] { appendLine(pressedFile, button->accessibleName()); });
  window.move(100, 100);
  window.show();
  return app.exec();
}
