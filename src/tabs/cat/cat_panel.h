#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;

namespace nimbar {

class CatBubble;
class CatPanelCat;
class CatPersonaButton;
class CatPersonaPicker;
class CatPlainButton;
class NimbarModel;
class NimbarSpinner;

// Asks the model for a new line of the cat (the focus flow fills the hook).
void catNewQuote(NimbarModel& model);
// Stores the persona, asks for a line in its voice and closes the picker.
void catPickPersona(NimbarModel& model, const std::string& key);
// The quick replies' texts in the interface language, in order.
std::vector<QString> catQuickReplies();

// The cat tab: the grey cat beside its speech bubble, under them either
// four quick replies or the chat field, and the persona button with its
// pop-up. Everything it shows lives in the model; it keeps only the chat
// field's focus. A step of the typed line repaints the bubble alone.
class CatPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CatPanel(NimbarModel& model, QWidget* parent = nullptr);

  CatPanelCat* cat() const { return cat_; }
  CatBubble* bubble() const { return bubble_; }
  QLineEdit* field() const { return field_; }
  CatPersonaPicker* picker() const { return picker_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildReplies();
  QWidget* buildComposer();
  void fieldChanged(const char* field);
  void refreshChat();
  void refreshPicker();
  void refreshSpinner();

  NimbarModel& model_;
  CatPanelCat* cat_;
  CatBubble* bubble_;
  QWidget* replies_ = nullptr;
  QWidget* composer_ = nullptr;
  QLineEdit* field_ = nullptr;
  NimbarSpinner* spinner_ = nullptr;
  QWidget* fieldBox_ = nullptr;
  CatPersonaButton* personaInReplies_ = nullptr;
  CatPersonaButton* personaInChat_ = nullptr;
  CatPersonaPicker* picker_;
};

}  // namespace nimbar
