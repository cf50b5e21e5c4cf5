/*
 * Lays out a symbol, two texts and a button, and fills them from the store. Four store signals
 * lead to scheduleUpdate(), which has updateFromStore() rewrite the texts and the button a turn
 * later. A click goes through fix() to the shared status action, whose progress comes back as
 * further store changes. The store is held by a QPointer, so the banner can outlive it.
 */
#include "KorvaneServiceErrorBanner.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStatusAction.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

KorvaneServiceErrorBanner::KorvaneServiceErrorBanner(KorvaneStore* store, QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(new KorvaneSymbolView(u"exclamationmark.triangle.fill"_s, 15, KorvaneLook::Role::red, QSize(20, 20), this), 0,
                   Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->setContentsMargins(0, 0, 0, 0);
    // A provisional heading from a default state: updateFromStore() replaces it below when there
    // is a store, and it stays when there is none.
    m_heading = new KorvaneLabel(heading(KorvaneServiceState()), KorvaneLook::TextStyle::subheadline,
                                 KorvaneLook::Role::primary, QFont::DemiBold, this);
    m_heading->setObjectName(u"serviceErrorBanner.heading"_s);
    column->addWidget(m_heading);
    m_message = new KorvaneLabel({}, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, std::nullopt, this);
    m_message->setObjectName(u"serviceErrorBanner.message"_s);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    row->addLayout(column, 1);
    row->addSpacing(12);

    m_button = new KorvaneProminentButton({}, this);
    m_button->setObjectName(u"serviceErrorBanner.fix"_s);
    connect(m_button, &QPushButton::clicked, this, &KorvaneServiceErrorBanner::fix);
    row->addWidget(m_button, 0, Qt::AlignTop);

    if (store) {
        // The braced list compiles because the four signals share one member-pointer type; a
        // signal with other parameters would need its own connect().
        for (const auto signal : {&KorvaneStore::serviceStateChanged, &KorvaneStore::isRefreshingChanged,
                                  &KorvaneStore::isRestartingRouterChanged, &KorvaneStore::routerNeedsRestartChanged})
            connect(store, signal, this, &KorvaneServiceErrorBanner::scheduleUpdate);
    }
    // Fills the banner at once instead of a turn later. It has to come last, as it writes through
    // the labels and the button created above.
    updateFromStore();
}

QString KorvaneServiceErrorBanner::heading(const KorvaneServiceState& state)
{
    // A service whose answer could not be read still runs.
    if (state.isUnreadableAnswer())
        return tr("Korvane service error");
    return tr("Korvane service stopped");
}

QString KorvaneServiceErrorBanner::message(const KorvaneStore& store)
{
    const auto& state = store.serviceState();
    // Both tests matter: an error may carry an empty message, and a state that is no error gets
    // the fixed sentence whatever message it holds.
    if (state.isError() && !state.message().isEmpty())
        return state.message();
    return tr("The local Korvane service isn't running, so traffic isn't being routed.");
}

void KorvaneServiceErrorBanner::fix()
{
    // data() is null once the store is gone; the action then ends without doing anything.
    KorvaneStatusAction::start(m_store.data());
}

void KorvaneServiceErrorBanner::scheduleUpdate()
{
    m_update.schedule();
}

void KorvaneServiceErrorBanner::updateFromStore()
{
    // Without a store the texts keep what they last showed, and just the button changes.
    if (!m_store) {
        m_button->setEnabled(false);
        return;
    }
    m_heading->setPlainText(heading(m_store->serviceState()));
    m_message->setPlainText(message(*m_store));
    // The status action may be a restart or a refresh, so either flag disables the button. Both
    // flags have their change signal connected in the constructor, which is what enables it again.
    const bool busy = m_store->isRestartingRouter() || m_store->isRefreshing();
    if (busy)
        m_button->setLabel(tr("Restarting…"));
    else
        m_button->setLabel(tr("Restart Korvane"), u"arrow.clockwise"_s);
    m_button->setEnabled(!busy);
}

void KorvaneServiceErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor red = KorvaneLook::colors(palette()).red;
    KorvaneLook::paintRoundedBox(painter, rect(), KorvaneLook::Radius::serviceErrorBanner,
                                 KorvaneLook::withOpacity(red, 0.1), KorvaneLook::withOpacity(red, 0.25));
}

#include "moc_KorvaneServiceErrorBanner.cpp"
