#include "KorvanePlainText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace KorvanePlainText {

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString withVisibleBidiControls(const QString& text)
{
    // Every one of them is a single UTF-16 unit.
    const auto found = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return isBidiControl(c.unicode()); });
    if (found == text.cend())
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (isBidiControl(c.unicode()))
            shown += u"<U+"_s + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u'>';
        else
            shown += c;
    }
    return shown;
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

QMessageBox* question(QWidget* parent, const QString& objectName, const QString& title, const QString& message)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    setMessageBoxTexts(box, title, message);
    return box;
}

} // namespace KorvanePlainText
