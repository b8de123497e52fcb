#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace nimbar {

// processEnvironment (the environment the user started the application
// with) for a QProcess: every child the application starts through Qt gets
// this, never the variables the application set for itself.
QProcessEnvironment childProcessEnvironment();

// QProcess::startDetached with that environment. False when the program
// could not be started.
bool startChildDetached(const QString& program, const QStringList& arguments);

}  // namespace nimbar
