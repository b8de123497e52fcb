#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace nimbar {

// Shows a file or folder selected in the desktop's file manager.
//
// The Linux layer calls org.freedesktop.FileManager1.ShowItems on the
// session bus with the item's file URI (the path's bytes percent-encoded);
// it answers false when no file manager offers that service or the call
// fails, and the caller then opens the containing folder instead.
class FileReveal {
 public:
  virtual ~FileReveal() = default;
  // True when a file manager took the request.
  virtual bool showItem(const std::string& path) = 0;
};

std::unique_ptr<FileReveal> makeFileReveal();
// The process's layer, made on first use; tests may put their own in place
// (the previous one is returned).
FileReveal& nimbarFileReveal();
std::unique_ptr<FileReveal> setNimbarFileReveal(std::unique_ptr<FileReveal> reveal);

// "file://" and the path's bytes, percent-encoded except for "/" and the
// unreserved characters.
QString fileRevealURI(const std::string& path);

}  // namespace nimbar
