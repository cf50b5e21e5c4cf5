/*
 * Lays out the quit question and keeps its buttons and busy note in step with two conditions: the
 * store quitting, and m_savingChanges. The store's signal and setSavingChanges() both lead to
 * showBusy(), which works out the display from the two. The view neither closes nor quits by
 * itself; it passes clicks to the callbacks given to the constructor.
 */
#include "KorvaneQuitConfirmationModalView.h"

#include "KorvaneBusyNote.h"
#include "KorvaneConfirmationParts.h"
#include "KorvaneDialogKeys.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStore.h"
#include "KorvaneWarningBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

KorvaneQuitConfirmationModalView::KorvaneQuitConfirmationModalView(KorvaneStore& store, std::function<void()> cancel,
                                                                   std::function<void()> confirm, QWidget* parent)
    : KorvaneBodyAndButtons(parent)
    , m_store(&store)
    , m_cancelAction(std::move(cancel))
    , m_confirmAction(std::move(confirm))
{
    setObjectName(u"quitConfirmation"_s);
    setPreferredWidth(viewWidth);

    // Message.
    auto* body = new QWidget(this);
    auto* message = new QVBoxLayout(body);
    message->setContentsMargins(28, 28, 28, 28);
    message->setSpacing(18);
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    row->addWidget(KorvaneConfirmationParts::symbol(u"power.circle.fill"_s, Role::red, body), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = new KorvaneLabel(u"Quit Korvane?"_s, TextStyle::modalTitle, Role::primary, {}, body);
    title->setObjectName(u"quitConfirmation.title"_s);
    texts->addWidget(title);
    auto* text = new KorvaneLabel(u"The local router, PAC server, tunnels, and profile connections will stop. Your "
                                  "official Tailscale app and account are not affected."_s,
                                  TextStyle::modalBody, Role::secondary, {}, body);
    text->setObjectName(u"quitConfirmation.message"_s);
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    message->addLayout(row);
    message->addWidget(new KorvaneWarningBanner(
        u"Connected clients will drop"_s,
        u"Anything pointed at a Korvane endpoint — browser proxy, database clients on tunnel ports — loses "
        "connectivity until Korvane starts again."_s,
        std::nullopt, std::nullopt, body));
    setBody(body);

    // Buttons.
    const KorvaneConfirmationParts::ButtonBar parts = KorvaneConfirmationParts::buttonBar(18, this);
    QWidget* bar = parts.bar;
    QHBoxLayout* buttons = parts.buttons;
    m_busy = new KorvaneBusyNote(u"Stopping Korvane..."_s, bar);
    m_busy->setObjectName(u"quitConfirmation.busy"_s);
    buttons->addWidget(m_busy);
    buttons->addStretch(1);
    m_cancel = KorvaneConfirmationParts::plainButton(u"Cancel"_s, false, bar);
    m_cancel->setObjectName(u"quitConfirmation.cancel"_s);
    // Calling an empty std::function throws, so a view built without a cancel action just ignores
    // the click.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_cancelAction)
            m_cancelAction();
    });
    buttons->addWidget(m_cancel);
    m_quit = new KorvaneProminentButton(u"Quit Korvane"_s, bar);
    m_quit->setObjectName(u"quitConfirmation.quit"_s);
    m_quit->setDestructive(true);
    // The conditions that disable the button in showBusy() are asked again at the click, so the
    // confirm action does not run a second time while a quit or a save is under way. A store that
    // is gone counts as not quitting.
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (m_confirmAction && !(m_store && m_store->isQuitting()) && !m_savingChanges)
            m_confirmAction();
    });
    buttons->addWidget(m_quit);
    setButtonBar(bar);

    korvaneBindDialogKeys(this, m_cancel, m_quit);
    // The signal reports changes only, so the direct call after it is needed to show a store that
    // is already quitting when the view opens.
    connect(&store, &KorvaneStore::isQuittingChanged, this, &KorvaneQuitConfirmationModalView::showBusy);
    showBusy();
}

void KorvaneQuitConfirmationModalView::setSavingChanges(bool saving)
{
    if (m_savingChanges == saving)
        return;
    m_savingChanges = saving;
    showBusy();
}

// Quitting wins over saving when both hold. With saving alone, the note reads "Saving changes
// before quitting...", Quit is disabled and Cancel stays usable; once the store quits, the note
// changes to "Stopping Korvane..." and Cancel is disabled too. With neither, the note still
// receives the saving text but is hidden.
void KorvaneQuitConfirmationModalView::showBusy()
{
    const bool quitting = m_store && m_store->isQuitting();
    m_busy->setVisible(quitting || m_savingChanges);
    m_busy->label()->setPlainText(quitting ? u"Stopping Korvane..."_s : u"Saving changes before quitting..."_s);
    m_cancel->setEnabled(!quitting);
    m_quit->setEnabled(!quitting && !m_savingChanges);
    m_quit->setLabel(quitting ? u"Quitting"_s : u"Quit Korvane"_s);
    // The button's name stays what it does, whatever it reads.
    m_quit->setAccessibleName(u"Quit Korvane"_s);
}

void KorvaneQuitConfirmationModalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvaneQuitConfirmationModalView.cpp"
