/*
 * Asks whether to restart the router now or keep the changes for the next restart, and passes the
 * answer straight to the store. The texts come from the prompt handed in, which the view keeps
 * because its id is needed for the answer. The store's signal drives showBusy(), which locks both
 * buttons while a restart runs; the view does not close itself.
 */
#include "KorvaneRestartRouterModalView.h"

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

KorvaneRestartRouterModalView::KorvaneRestartRouterModalView(KorvaneStore& store, KorvaneRouterRestartPrompt prompt,
                                                             QWidget* parent)
    : KorvaneBodyAndButtons(parent), m_store(&store), m_prompt(std::move(prompt))
{
    setObjectName(u"restartRouter"_s);
    setPreferredWidth(viewWidth);

    // Message.
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(40, 40, 40, 40);
    row->setSpacing(26);
    row->addWidget(
        KorvaneConfirmationParts::symbol(u"arrow.triangle.2.circlepath.circle.fill"_s, Role::orange, body), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(16);
    auto* title = new KorvaneLabel(m_prompt.title, TextStyle::modalTitle, Role::primary, {}, body);
    title->setObjectName(u"restartRouter.title"_s);
    // The title comes from the prompt and may be of any length, so it wraps like the message.
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* message = new KorvaneLabel(m_prompt.message, TextStyle::modalBody, Role::secondary, {}, body);
    message->setObjectName(u"restartRouter.message"_s);
    message->setWordWrap(true);
    texts->addWidget(message);
    texts->addWidget(new KorvaneWarningBanner(
        std::nullopt, u"Existing connections may briefly pause while the local router and PAC server restart."_s,
        std::nullopt, std::nullopt, body));
    row->addLayout(texts, 1);
    setBody(body);

    // Buttons.
    const KorvaneConfirmationParts::ButtonBar parts = KorvaneConfirmationParts::buttonBar(22, this);
    QWidget* bar = parts.bar;
    QHBoxLayout* buttons = parts.buttons;
    m_busy = new KorvaneBusyNote(u"Restarting router..."_s, bar);
    m_busy->setObjectName(u"restartRouter.busy"_s);
    buttons->addWidget(m_busy);
    buttons->addStretch(1);
    m_later = KorvaneConfirmationParts::plainButton(u"Next Restart"_s, true, bar);
    m_later->setObjectName(u"restartRouter.nextRestart"_s);
    // The id tells the store which prompt is being put off. Should the store be gone, the QPointer
    // is null and the click does nothing; the restart button does the same.
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->keepRouterChangesForNextRestart(m_prompt.id);
    });
    buttons->addWidget(m_later);
    m_restart = new KorvaneProminentButton(u"Restart Now"_s, bar);
    m_restart->setObjectName(u"restartRouter.restart"_s);
    m_restart->setLarge(true);
    // The store ignores a restart asked for while one runs; the disabled button keeps it from
    // being asked.
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->restartRouterForPendingChanges();
    });
    buttons->addWidget(m_restart);
    setButtonBar(bar);

    korvaneBindDialogKeys(this, m_later, m_restart);
    // Connected before the first showBusy(), which covers a restart already running when the view
    // is built, as the signal announces only later changes.
    connect(&store, &KorvaneStore::isRestartingRouterChanged, this, &KorvaneRestartRouterModalView::showBusy);
    showBusy();
}

// A running restart disables both choices, since it can no longer be put off. Without a store,
// restarting reads as false and the buttons keep their idle look.
void KorvaneRestartRouterModalView::showBusy()
{
    const bool restarting = m_store && m_store->isRestartingRouter();
    m_busy->setVisible(restarting);
    m_later->setEnabled(!restarting);
    m_restart->setEnabled(!restarting);
    m_restart->setLabel(restarting ? u"Restarting"_s : u"Restart Now"_s);
    // Assistive tools keep hearing what the button does, even while its label reads "Restarting".
    m_restart->setAccessibleName(u"Restart Now"_s);
}

void KorvaneRestartRouterModalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is looked up at each paint, so a switch between light and dark needs no stored
    // state.
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvaneRestartRouterModalView.cpp"
