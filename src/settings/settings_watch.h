#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace nimbar {

class NimbarModel;

// Follows the nine model fields the settings views show and signals only
// when one of them really changes; the values current at bind never
// signal. The window also pokes it each time it becomes active.
class NimbarSettingsWatch : public QObject {
  Q_OBJECT
 public:
  static NimbarSettingsWatch& shared();
  explicit NimbarSettingsWatch(QObject* parent = nullptr);
  ~NimbarSettingsWatch() override;

  // Binding the model already followed keeps everything as it is.
  void bind(NimbarModel* model);
  NimbarModel* model() const;
  void poke() { emit changed(); }

 signals:
  void changed();

 private:
  struct Snapshot;
  void fieldChanged(const char* field);

  QPointer<NimbarModel> model_;
  QMetaObject::Connection connection_;
  std::unique_ptr<Snapshot> last_;
};

}  // namespace nimbar
