// A steady scan of the desktop's status items: the watcher asked, nothing
// changed, so no item is read and nothing is published. 40 items against
// 4 in the same run, served by a fake watcher and fake items (python3 with
// Gio) on a private dbus-daemon. Goal: <= 1.5 times the cost.

#include "menubar/nimbar_menubar.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace nimbar;

// A private bus with a watcher and `count` items on one connection.
struct Tray {
  QProcess daemon, watcher, items;
  QString address;
  std::filesystem::path folder = bench::scratchFolder("nimbar-menubar-bench");

  explicit Tray(int count) {
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (daemon.waitForReadyRead(5000)) address = QString::fromUtf8(daemon.readLine()).trimmed();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    const QString support = QString(NIMBAR_SOURCE_DIR) + "/tests/support/";
    watcher.setProcessEnvironment(env);
    watcher.start("/usr/bin/python3", {support + "fake_status_watcher.py", "--log", log("watcher")});
    waitReady("watcher");
    items.setProcessEnvironment(env);
    items.start("/usr/bin/python3", {support + "fake_status_item.py", "--log", log("items"), "--title", "Item", "--pixmap",
                                     "22x22:ffffffff", "--register", "org.kde.StatusNotifierWatcher", "--count",
                                     QString::number(count)});
    waitReady("items");
  }
  ~Tray() {
    for (QProcess* p : {&items, &watcher, &daemon}) {
      p->kill();
      p->waitForFinished();
    }
    std::filesystem::remove_all(folder);
  }
  QString log(const std::string& name) const { return QString::fromStdString((folder / (name + ".log")).string()); }
  void waitReady(const std::string& name) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      std::ifstream in(log(name).toStdString());
      std::string line;
      if (std::getline(in, line) && line.rfind("ready", 0) == 0) return;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
};

void scanOnce(NimbarMenuBar& bar) {
  bar.scan();
  while (bar.scanning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_SteadyScan(benchmark::State& state) {
  const int count = int(state.range(0));
  Tray tray(count);
  const QString name = QString("menubar-bench-%1").arg(count);
  {
    NimbarMenuBarOptions options;
    options.items = makeStatusItems(QDBusConnection::connectToBus(tray.address, name));
    options.repeat = [](double, std::function<void()>) { return std::function<void()>([] {}); };
    options.uptime = [] { return 0.0; };  // no 30 s sweep inside the run
    NimbarMenuBar bar(std::move(options));
    scanOnce(bar);
    if (int(bar.items().size()) != count) state.SkipWithError("the items did not all come up");
    const int reads = bar.reads();
    for (auto _ : state) scanOnce(bar);
    if (bar.reads() != reads) state.SkipWithError("a steady scan read an item");
  }
  QDBusConnection::disconnectFromBus(name);
}
BENCHMARK(BM_SteadyScan)->Arg(4)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  QCoreApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_SteadyScan/40", "BM_SteadyScan/4", "steady scan at 40 items / at 4", RatioReporter::Compare::cost, "<= 1.5"}});
}
