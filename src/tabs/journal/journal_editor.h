#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QTextEdit>

#include <map>
#include <vector>

class QImage;
class QTextDocument;

namespace nimbar {

class NimbarModel;

// Fills `document` with an unsent entry: its text with each picture mark
// shown as a thumbnail of the picture of that place (at most 160 × 36).
// Marks without a picture, or whose picture does not decode, show nothing.
// Returns which picture data each thumbnail (by resource name) shows.
std::map<QString, QByteArray> journalAttributed(QTextDocument& document, const QString& text,
                                                const std::vector<QByteArray>& images, const QFont& font,
                                                const QColor& colour);
// PNG data of a picture; empty when it cannot be written.
QByteArray journalPNG(const QImage& image);

// The box in which the next journal entry is written, kept in step with the
// model's unsent entry (text and pictures): what the user types goes to the
// model, what the model changes is shown (a rebuild keeps the caret, or puts
// it after a picture just put in). While an input method composes, neither
// side touches the other. Pasting takes plain text, else a picture (put in
// through the model at the caret). Undo never crosses a rebuild.
class JournalEditor : public QTextEdit {
  Q_OBJECT
 public:
  explicit JournalEditor(NimbarModel& model, QWidget* parent = nullptr);

  // An input method is composing (pre-edit text shows).
  bool composing() const { return composing_; }
  // Brings the view in line with the model.
  void refresh();

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  QFont font() const;
  QColor colour() const;
  void typed();

  NimbarModel& model_;
  std::vector<QByteArray> images_;
  std::map<QString, QByteArray> sources_;
  bool composing_ = false;
  bool rebuilding_ = false;
};

}  // namespace nimbar
