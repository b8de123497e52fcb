// A hosted view for the view host's own test: a visible button that logs
// its press with the argument it was started with, and one that is hidden.
#include "view_host.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  return nimbar::test::runViewHost(argc, argv, QSize(240, 120), [](const QStringList& args) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* shown = new QPushButton("Start");
    auto* hidden = new QPushButton("Hidden");
    hidden->hide();
    layout->addWidget(shown);
    layout->addWidget(hidden);
    const std::string tag = args.value(0).toStdString();
    QObject::connect(shown, &QPushButton::clicked, [tag] { nimbar::test::hostLog("start " + tag); });
    return view;
  });
}
