/*
 * Builds a Qt environment from processEnvironment's "NAME=value" entries and starts detached
 * programs with it.
 */
#include "core/child_environment.h"

#include "core/process_run.h"

#include <QProcess>

namespace nimbar {

QProcessEnvironment childProcessEnvironment() {
  QProcessEnvironment environment;
  for (const auto& entry : processEnvironment()) {
    // Only the first "=" splits, so "A=b=c" gives A the value "b=c"; an entry without one is
    // skipped.
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    environment.insert(QString::fromStdString(entry.substr(0, equals)), QString::fromStdString(entry.substr(equals + 1)));
  }
  return environment;
}

bool startChildDetached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setProcessEnvironment(childProcessEnvironment());
  return process.startDetached();
}

}  // namespace nimbar
