// A plain window of another program for the on-screen tests: it stands at
// the given place in one colour, without a frame, and writes a line to
// standard error for each button press it gets ("press X Y" in its own
// coordinates), for each typed key that gives text ("key T") and when it is
// shown ("shown").
//
//   nimbar_click_recorder TITLE X Y WIDTH HEIGHT COLOUR
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Recorder : public QWidget {
 public:
  Recorder() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void showEvent(QShowEvent*) override { std::fprintf(stderr, "shown\n"); }
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    std::fprintf(stderr, "press %d %d\n", at.x(), at.y());
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!event->text().isEmpty()) std::fprintf(stderr, "key %s\n", event->text().toLocal8Bit().constData());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s TITLE X Y WIDTH HEIGHT COLOUR\n", argv[0]);
    return 2;
  }
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  Recorder window;
  window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(QString::fromLocal8Bit(argv[6])));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  window.show();
  return app.exec();
}
