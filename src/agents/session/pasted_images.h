#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QByteArray;
class QMimeData;

namespace nimbar {

// Where pasted bitmaps are written: "zarn-nimbar/paste" in the user's
// runtime folder ($XDG_RUNTIME_DIR), else a private folder made once per
// process in the temporary folder. The files stay until logout, since the
// agent reads them after the message was sent.
std::filesystem::path agentPasteFolder();


// Writes PNG bytes as a new "paste-XXXXXXXX.png" (8 upper-case hex digits)
// in the checked folder: created exclusively, never through a link, 0600.
// None when the folder fails its check or the file cannot be written.
std::optional<std::string> agentWritePastedPng(const QByteArray& png, const std::filesystem::path& folder);

// The pictures a paste of `data` attaches, in clipboard order: local picture
// files as they are; else nothing when the clipboard holds non-blank text
// (the paste stays a text paste); else a bitmap written as a PNG into
// `folder`. None means there is no picture and the key goes to the field.
std::optional<std::vector<std::string>> agentPastedImages(const QMimeData* data,
                                                          const std::filesystem::path& folder = agentPasteFolder());

}  // namespace nimbar
