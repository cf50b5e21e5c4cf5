/*
 * Builds the popover's bottom block and decides what its message line says. The constructor stacks
 * message, divider and button row, then calls updateFromStore(), where the message and the enabled
 * state of two buttons are settled. The message has two sources: the store's last action message
 * and a local note about a web interface that did not open. The note wins until the store's text
 * differs from the text saved with it, the web button is pressed again or the footer is hidden.
 */
#include "KorvaneMenuFooter.h"

#include "KorvaneFooterButton.h"
#include "KorvaneLabel.h"
#include "KorvaneStore.h"
#include "KorvaneUrlOpener.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The message keeps at most two lines: the label's height stops there and the rest is cut.
class TwoLineLabel : public KorvaneLabel {
public:
    using KorvaneLabel::KorvaneLabel;

    // This and the two hints below share one cap, because the layout may consult each of them for
    // a wrapped label. With a line spacing of 15 and no margins the cap is 30, so three lines
    // asking for 45 get 30, while one line keeps its 15.
    int heightForWidth(int width) const override { return qMin(KorvaneLabel::heightForWidth(width), limit()); }
    QSize sizeHint() const override
    {
        const QSize hint = KorvaneLabel::sizeHint();
        return {hint.width(), qMin(hint.height(), limit())};
    }
    QSize minimumSizeHint() const override
    {
        const QSize hint = KorvaneLabel::minimumSizeHint();
        return {hint.width(), qMin(hint.height(), limit())};
    }

private:
    int limit() const { return 2 * fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom(); }
};

} // namespace

KorvaneMenuFooter::KorvaneMenuFooter(KorvaneStore* store, std::function<void()> openSettings,
                                     std::function<void()> openDiagnostics, std::function<void()> copyPAC,
                                     std::function<void()> requestQuit, QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(u"menuFooter"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* message = new TwoLineLabel({}, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary);
    message->setParent(this);
    message->setObjectName(u"menuFooter.message"_s);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message->setMaximumHeight(2 * message->fontMetrics().lineSpacing());
    // Hidden from the start, so that an empty message takes neither height nor the column's 8
    // pixels of spacing.
    message->hide();
    m_message = message;
    column->addWidget(m_message);
    column->addWidget(new KorvaneDivider(this));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Appends a button to the row, so the order of the calls below is the order on screen, leading
    // to trailing. An empty `action` is accepted: the click then does nothing.
    const auto button = [this, row](const QString& title, const QString& symbol, const QString& name,
                                    std::function<void()> action) {
        auto* item = new KorvaneFooterButton(title, symbol, this);
        item->setObjectName(u"menuFooter."_s + name);
        connect(item, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
        row->addWidget(item, 0, Qt::AlignVCenter);
        return item;
    };
    m_open = button(tr("Open"), u"macwindow"_s, u"open"_s, std::move(openSettings));
    m_diagnose = button(tr("Diagnose"), u"stethoscope"_s, u"diagnose"_s, std::move(openDiagnostics));
    m_copyPAC = button(tr("Copy PAC"), u"doc.on.doc"_s, u"copyPAC"_s, std::move(copyPAC));
    m_web = button(tr("Web GUI"), u"globe"_s, u"webGUI"_s, [this] { openWebInterface(); });
    row->addStretch(1);
    // The separator and its 6 pixels of trailing margin before "Quit".
    auto* separator = new QWidget(this);
    auto* separatorBox = new QHBoxLayout(separator);
    separatorBox->setContentsMargins(0, 0, 6, 0);
    separatorBox->addWidget(new KorvaneDivider(26, separator));
    row->addWidget(separator, 0, Qt::AlignVCenter);
    m_quit = button(tr("Quit"), u"power"_s, u"quit"_s, std::move(requestQuit));
    column->addLayout(row);

    // Must come last: it uses m_message, m_copyPAC and m_web, which have to exist by then.
    updateFromStore();
}

QString KorvaneMenuFooter::webNotOpenedMessage()
{
    // The address comes from webInterfaceURL(), the same source openWebInterface() opens, so text
    // and target stay in step.
    return u"Korvane couldn't open "_s + webInterfaceURL().toString() + u" in a browser."_s;
}

void KorvaneMenuFooter::openWebInterface()
{
    // An earlier failure is dropped before the new attempt. Results other than the two tested
    // below leave the line to the store's message.
    m_webNote.clear();
    updateFromStore();
    KorvaneUrlOpener::open(webInterfaceURL(), this, [this](KorvaneOpenResult result) {
        if (result == KorvaneOpenResult::notOpened)
            showWebNote(webNotOpenedMessage());
        else if (result == KorvaneOpenResult::tooManyWaiting)
            showWebNote(KorvaneDesktopOpener::tooManyWaitingMessage());
    });
}

void KorvaneMenuFooter::showWebNote(const QString& note)
{
    m_webNote = note;
    // Saved before updateFromStore() runs, which would otherwise compare against an older text and
    // drop the new note at once.
    m_webNoteOver = m_store ? m_store->lastActionMessage() : QString();
    updateFromStore();
}

void KorvaneMenuFooter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A note does not outlive the showing in which it appeared; the next one starts with the
    // store's message.
    if (!m_webNote.isEmpty()) {
        m_webNote.clear();
        updateFromStore();
    }
}

void KorvaneMenuFooter::updateFromStore()
{
    const QString storeMessage = m_store ? m_store->lastActionMessage() : QString();
    // If the note was set over "A" and the store now says "B", the note gives way to "B". Setting
    // "A" again does not count as a change.
    if (!m_webNote.isEmpty() && storeMessage != m_webNoteOver)
        m_webNote.clear();
    const QString message = m_webNote.isEmpty() ? storeMessage : m_webNote;
    m_message->setPlainText(message);
    m_message->setVisible(!message.isEmpty());
    // A null or destroyed store counts as offline: both buttons are disabled and the store's
    // message is empty.
    const bool online = m_store && m_store->serviceState().isOnline();
    m_copyPAC->setEnabled(online);
    m_web->setEnabled(online);
}

#include "moc_KorvaneMenuFooter.cpp"
