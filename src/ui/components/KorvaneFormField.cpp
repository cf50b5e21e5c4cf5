/*
 * Builds titled text fields and passes on what the user types. A form field holds exactly one
 * editor, a line edit or a growing text edit, chosen at construction, and its accessors pick
 * whichever exists. Edits come out as textEdited and Return as submitted; text set by code is kept
 * from being reported as an edit. The growing editor recomputes its fixed height whenever its
 * content or its width changes. The suffix field hands its text over as typed, without splitting
 * it.
 */
#include "KorvaneFormField.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace KorvaneFieldParts {

KorvaneLabel* titleLabel(const QString& title, QWidget* parent)
{
    return new KorvaneLabel(title, KorvaneLook::TextStyle::subheadline, KorvaneLook::Role::primary, QFont::Medium,
                            parent);
}

KorvaneLabel* subtitleLabel(const QString& subtitle, int maximumLines, QWidget* parent)
{
    auto* label = new KorvaneLabel(subtitle, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary,
                                   std::nullopt, parent);
    label->setWordWrap(true);
    // Zero means no limit. Otherwise the height is capped at that many line spacings: 2 lines of
    // 15 pixels give 30.
    if (maximumLines > 0)
        label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * maximumLines);
    return label;
}

} // namespace KorvaneFieldParts

KorvaneGrowingTextEdit::KorvaneGrowingTextEdit(QWidget* parent) : KorvaneTextArea(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as in a line edit, instead of inserting a tab character.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &KorvaneGrowingTextEdit::fitHeight);
    // Called once by hand, since the empty document has not reported a change yet.
    fitHeight();
}

// Counts lines as wrapped on screen, not paragraphs: two paragraphs wrapped over 1 and 2 lines
// give 3. A paragraph that has not been laid out yet has no lines and counts as one.
int KorvaneGrowingTextEdit::visibleLines() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    // Beyond three lines the editor stops growing, and the text scrolls inside it without a scroll
    // bar.
    return qBound(1, lines, 3);
}

void KorvaneGrowingTextEdit::fitHeight()
{
    const int lines = visibleLines();
    const int lineHeight = fontMetrics().lineSpacing();
    const QMargins margins = contentsMargins();
    const int documentMargin = qRound(document()->documentMargin());
    // The document margin lies both above and below the text: 2 lines of 17 pixels with a margin
    // of 4 make 34 + 8 = 42, plus the widget's own margins.
    setFixedHeight(lines * lineHeight + 2 * documentMargin + margins.top() + margins.bottom());
}

void KorvaneGrowingTextEdit::keyPressEvent(QKeyEvent* event)
{
    // Return never inserts a line break, whatever modifiers are held, because the key is not
    // passed to the base class. Text set by code can still contain breaks.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit submitted();
        return;
    }
    KorvaneTextArea::keyPressEvent(event);
}

void KorvaneGrowingTextEdit::resizeEvent(QResizeEvent* event)
{
    KorvaneTextArea::resizeEvent(event);
    // A new width wraps the text differently, so the height is fitted after the base class has
    // handled the resize. The resize this may cause keeps the width, so the height settles.
    fitHeight();
}

KorvaneFormField::KorvaneFormField(const QString& title, const QString& subtitle, const QString& text,
                                   std::optional<QString> prompt, bool singleLine, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(KorvaneLook::Spacing::fieldStack);
    m_title = KorvaneFieldParts::titleLabel(title, this);
    layout->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = KorvaneFieldParts::subtitleLabel(subtitle, 2, this);
        layout->addWidget(m_subtitle);
    }
    // A missing prompt falls back to the title, whereas a prompt given as an empty string leaves
    // the placeholder empty.
    const QString placeholder = prompt.value_or(title);
    const QFont fieldFont = KorvaneLook::font(KorvaneLook::TextStyle::body);
    if (singleLine) {
        m_line = new QLineEdit(this);
        m_line->setObjectName(u"formField.editor"_s);
        m_line->setFont(fieldFont);
        m_line->setPlaceholderText(placeholder);
        KorvaneLook::keepPlaceholderReadable(m_line);
        m_line->setAccessibleName(title);
        // The initial text is put in before the signals are connected, here and in the other
        // branch, so building a field reports no edit.
        m_line->setText(text);
        connect(m_line, &QLineEdit::textEdited, this, &KorvaneFormField::textEdited);
        connect(m_line, &QLineEdit::returnPressed, this, &KorvaneFormField::submitted);
        layout->addWidget(m_line);
    } else {
        m_multi = new KorvaneGrowingTextEdit(this);
        m_multi->setObjectName(u"formField.editor"_s);
        m_multi->setFont(fieldFont);
        m_multi->setPlaceholderText(placeholder);
        KorvaneLook::keepPlaceholderReadable(m_multi);
        m_multi->setAccessibleName(title);
        m_multi->setPlainText(text);
        // QPlainTextEdit's textChanged also fires for text set by code, unlike QLineEdit's
        // textEdited. The flag raised in setText() filters those changes out.
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_settingText)
                emit textEdited(m_multi->toPlainText());
        });
        connect(m_multi, &KorvaneGrowingTextEdit::submitted, this, &KorvaneFormField::submitted);
        layout->addWidget(m_multi);
    }
}

QString KorvaneFormField::text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

void KorvaneFormField::setText(const QString& text)
{
    // An owner that writes the same value back after an edit changes nothing here, so the cursor
    // stays where the user is typing.
    if (this->text() == text)
        return;
    // The flag has to cover the whole assignment, because textChanged is delivered while
    // setPlainText() is still running.
    m_settingText = true;
    if (m_line) {
        m_line->setText(text);
        // A value put in from outside is read from its start, as a field that was just filled
        // in shows it; one the user is typing in keeps its cursor.
        if (!m_line->hasFocus())
            m_line->setCursorPosition(0);
    } else {
        m_multi->setPlainText(text);
    }
    m_settingText = false;
}

QString KorvaneFormField::placeholderText() const
{
    return m_line ? m_line->placeholderText() : m_multi->placeholderText();
}

QWidget* KorvaneFormField::editor() const
{
    if (m_line)
        return m_line;
    return m_multi;
}

KorvaneSuffixTokenField::KorvaneSuffixTokenField(const QString& title, const QString& subtitle,
                                                 const QString& suffixesText, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(KorvaneLook::Spacing::fieldStack);
    layout->addWidget(KorvaneFieldParts::titleLabel(title, this));
    // With a limit of 0 the explanation may wrap over as many lines as it needs.
    m_subtitle = KorvaneFieldParts::subtitleLabel(subtitle, 0, this);
    layout->addWidget(m_subtitle);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"suffixTokenField.editor"_s);
    m_field->setFont(KorvaneLook::font(KorvaneLook::TextStyle::body));
    m_field->setPlaceholderText(tr(".example-tailnet.ts.net, .corp.example.com"));
    KorvaneLook::keepPlaceholderReadable(m_field);
    m_field->setAccessibleName(title);
    m_field->setText(suffixesText);
    connect(m_field, &QLineEdit::textEdited, this, &KorvaneSuffixTokenField::textEdited);
    layout->addWidget(m_field);
}

QString KorvaneSuffixTokenField::text() const { return m_field->text(); }

void KorvaneSuffixTokenField::setText(const QString& text)
{
    // Setting equal text again would move the cursor to the end in the middle of typing.
    if (m_field->text() != text)
        m_field->setText(text);
}

#include "moc_KorvaneFormField.cpp"
