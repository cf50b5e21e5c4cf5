#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QWidget;

// Text from the service, a file or the user reaches the screen only through these helpers, so
// that "<b>x</b>" shows those characters and "&" is never taken for a mnemonic. Rich text is
// only ever our own literal.
namespace KorvanePlainText {

// Whether `c` is a character that only steers the direction of the text around it: the marks
// (U+200E, U+200F, U+061C), the embeddings and overrides (U+202A-U+202E) and the isolates
// (U+2066-U+2069).
bool isBidiControl(char32_t c);
// `text` with every such character written out as "<U+202E>": text that is laid out left to
// right then reads in the order it was written, and shows where it would have turned.
QString withVisibleBidiControls(const QString& text);

// Sets the label to show `text` exactly as written.
void setLabelText(QLabel* label, const QString& text);
// Sets a tool tip that shows `text` exactly as written (an empty text clears it).
void setToolTip(QWidget* widget, const QString& text);
// The tool-tip form of a plain text.
QString toolTip(const QString& text);
// A button or menu text with every "&" doubled, so it shows as written.
QString mnemonicSafe(const QString& text);
// Sets the button's text exactly as written.
void setButtonText(QAbstractButton* button, const QString& text);
// Sets the message box's text and informative text (none when empty) to show exactly as
// written. The box's own text format covers only its text: the informative text would otherwise
// be guessed as rich text, with its links opened straight from the label.
void setMessageBoxTexts(QMessageBox* box, const QString& text, const QString& informativeText);
// A window-modal warning question of `parent` that deletes itself once answered, titled `title`
// (in the box itself too, not only in a title bar the desktop may not draw), its texts shown
// exactly as written; the caller adds the buttons and opens it.
QMessageBox* question(QWidget* parent, const QString& objectName, const QString& title, const QString& message);

} // namespace KorvanePlainText
