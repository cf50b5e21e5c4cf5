#include "KorvanePlainText.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneScreenFit.h"
#include "KorvaneText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace KorvanePlainText {

bool drawsLeftToRight(const QString& name)
{
    return KorvaneText::shownName(name) != name;
}

void setNameText(KorvaneLabel* label, const QString& name)
{
    label->setPlainText(KorvaneText::shownName(name));
    label->setLeftToRightText(drawsLeftToRight(name));
    // A label aligns a right-to-left text (a Hebrew or Arabic name) by the text's own direction,
    // to its right edge; a name starts where the row's other texts do, by the widget's direction,
    // as the painted rows of the profile column draw it.
    if (!(label->alignment() & Qt::AlignAbsolute))
        label->setAlignment(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
}

int nameTextFlags(const QString& name)
{
    return drawsLeftToRight(name) ? int(Qt::TextForceLeftToRight) : 0;
}

QString nameToolTip(const QString& name)
{
    return toolTip(KorvaneText::shownName(name));
}

void setLabelText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    if (label->text() != text)
        label->setText(text);
}

QString toolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(toolTip(text));
}

QString mnemonicSafe(const QString& text)
{
    QString safe = text;
    safe.replace(u'&', u"&&"_s);
    return safe;
}

void setButtonText(QAbstractButton* button, const QString& text)
{
    button->setText(mnemonicSafe(text));
}

void setMessageBoxTexts(QMessageBox* box, const QString& text, const QString& informativeText)
{
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informativeText);
    // Every label of the box that shows text, whatever Qt names it.
    const QList<QLabel*> labels = box->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->pixmap().isNull()) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
    }
}

namespace {

// Room in a title bar beside its text: the window's icon and buttons, and the bar's margins.
constexpr int titleBarRoom = 120;

// Keeps the box at least as wide as its title bar needs to show the title whole. The desktop
// shows the title with the application's name after it, which the box's own measure leaves out.
void fitTitle(QMessageBox* box)
{
    QString shown = box->windowTitle();
    const QString application = QGuiApplication::applicationDisplayName();
    if (!application.isEmpty() && !shown.contains(application))
        shown += u" \u2014 "_s + application;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // Never wider than the screen has room for: the desktop elides the title there.
    const int room = KorvaneScreenFit::fittedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                  KorvaneScreenFit::availableArea(box), KorvaneScreenFit::frameMargins(box))
                         .width();
    const int wanted = std::min(QFontMetrics(titleFont).horizontalAdvance(shown) + titleBarRoom, room);
    // The box sizes itself from what its parts need at least: its buttons' row spans its width.
    auto* buttons = box->findChild<QDialogButtonBox*>();
    if (!buttons || !box->layout())
        return;
    const QMargins margins = box->layout()->contentsMargins();
    buttons->setMinimumWidth(wanted - margins.left() - margins.right());
}

} // namespace

QMessageBox* question(QWidget* parent, const QString& objectName, const QString& title, const QString& message)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    setMessageBoxTexts(box, title, message);
    KorvaneLook::followApplicationAppearance(box);
    fitTitle(box);
    // Kept inside the screen's available area as every window is, also when the screens change
    // under the open question; its title then takes the room the area has, and its size follows.
    KorvaneScreenFit::attach(box, KorvaneScreenFit::Sizing::positionOnly);
    korvaneWatchScreens(box, [box] {
        if (!box->isVisible())
            return;
        fitTitle(box);
        box->adjustSize();
    });
    return box;
}

} // namespace KorvanePlainText
