#pragma once

#include <QString>

class KorvaneLabel;
class QAbstractButton;
class QLabel;
class QMessageBox;
class QWidget;

// Text from the service, a file or the user reaches the screen only through these helpers, so
// that "<b>x</b>" shows those characters and "&" is never taken for a mnemonic. Rich text is
// only ever our own literal.
namespace KorvanePlainText {

// Sets the label to show the name of a profile, tunnel or publication as KorvaneText::shownName()
// has it, laid out left to right when that differs from the name. A name in a right-to-left
// script is aligned by the label's direction, as the row's other texts are, not by its own.
void setNameText(KorvaneLabel* label, const QString& name);
// Whether a widget that draws `name` lays it out left to right whatever its own direction: when
// the name holds a character KorvaneText::shownName() writes out.
bool drawsLeftToRight(const QString& name);
// The tool-tip form of a name, as shownName() has it.
QString nameToolTip(const QString& name);
// The text flags a painter draws shownName(name) with: Qt::TextForceLeftToRight when
// drawsLeftToRight(name), else none.
int nameTextFlags(const QString& name);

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
// exactly as written, drawn in the application's appearance and wide enough for its title;
// the caller adds the buttons and opens it.
QMessageBox* question(QWidget* parent, const QString& objectName, const QString& title, const QString& message);

} // namespace KorvanePlainText
