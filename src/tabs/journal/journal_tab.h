#pragma once

#include "core/snapshot.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QTextDocument;
class QVBoxLayout;

namespace nimbar {

class JournalEditor;
class JournalPlainButton;
class JournalText;
class NimbarModel;

// The height of the journal tab's entry list.
inline constexpr double nimbarJournalListHeight = 236;

// The entries shown: all, or those linking the filtered task.
std::vector<NimbarNote> nimbarFilteredNotes(const std::vector<NimbarNote>& notes,
                                            const std::optional<std::string>& filter);
// An entry's clock time ("HH:mm" of its ISO 8601 time in the local zone),
// or "今天" / "Today" when it does not parse.
QString nimbarJournalTimeLabel(const std::string& at);

// The journal tab: the filter header, the entries (bottom-aligned, scrolled
// to the newest), the task picker while a reference is typed, and the
// composer row with the capture button and the editor. Entries are rebuilt
// only when the entries, tasks, filter or appearance change, or when a
// picture read off the main thread arrives; typing touches only the picker.
class NimbarJournalTab : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarJournalTab(NimbarModel& model, QWidget* parent = nullptr);

  JournalEditor* editor() const { return editor_; }
  // How many times the entry rows were built (a measure for the benchmark).
  int entryBuilds() const { return entryBuilds_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildHeader();
  void rebuildEntries();
  void rebuildPicker();
  void scrollToNewest();
  QWidget* entryRow(const NimbarNote& note);

  NimbarModel& model_;
  QVBoxLayout* column_ = nullptr;
  QWidget* header_ = nullptr;
  QScrollArea* list_ = nullptr;
  QWidget* picker_ = nullptr;
  QWidget* composer_ = nullptr;
  JournalEditor* editor_ = nullptr;
  std::vector<NimbarNote> shownNotes_;
  std::vector<NimbarTask> shownTasks_;
  std::optional<std::vector<std::string>> shownDirs_;
  std::optional<std::string> shownFilter_;
  std::string shownLook_;
  std::string shownPicker_;
  std::optional<std::string> lastId_;
  int entryBuilds_ = 0;
  int pictureArrivals_ = 0;  // journal pictures arrived so far
  int shownArrivals_ = 0;    // of them, when the rows were built
  bool built_ = false;
};

}  // namespace nimbar
