/*
 * Shows the store's tunnels in the popover, as a table of rows or as a compact summary, and sends
 * switch and retry presses back to the store. updateFromStore() turns one reading of tunnels and
 * profiles into an overview, picks the form from its count, fills that form and then shows it.
 * Rows draw from their own copy of the record and reach the store only through callbacks bound to
 * the tunnel's name. Retry starts the restart without waiting for its outcome, so the arrow runs
 * on a timer instead.
 */
#include "KorvaneActiveTunnelsView.h"

#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStore.h"
#include "KorvaneSwitch.h"

#include <QHBoxLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

// Captions and rows share this list, and a column's position is the index used with columnLayout()
// in the row constructor. Inserting or moving a column means renumbering those calls.
QList<KorvaneMenuTable::Column> KorvaneTunnelColumns::columns()
{
    // The fourth value is the narrow popover's width, and 0 drops TARGET and MODE there. ENDPOINT
    // and ON leave it to the default.
    return {
        {QObject::tr("TUNNEL"), tunnel, Qt::AlignLeft, narrowTunnel},
        {QObject::tr("TARGET"), target, Qt::AlignLeft, 0},
        {QObject::tr("MODE"), mode, Qt::AlignLeft, 0},
        {QObject::tr("ENDPOINT"), endpoint, Qt::AlignLeft},
        {QObject::tr("ON"), on, Qt::AlignRight},
    };
}

KorvaneTunnelsHeaderRow::KorvaneTunnelsHeaderRow(QWidget* parent)
    : KorvaneMenuTableCaptionRow(KorvaneTunnelColumns::columns(), parent)
{
    setObjectName(u"tunnelsHeaderRow"_s);
}

// Builds the fixed widgets and their connections once; what depends on the record is left to
// setTunnel(), which also serves later refreshes.
KorvaneMenuTunnelRow::KorvaneMenuTunnelRow(const KorvaneTunnel& tunnel, KorvaneLook::Tint accent,
                                           std::function<void(bool)> onToggle, std::function<void()> onRetry,
                                           QWidget* parent)
    : KorvaneMenuTableRow(KorvaneTunnelColumns::columns(), parent), m_onToggle(std::move(onToggle)),
      m_onRetry(std::move(onRetry))
{
    using Style = KorvaneLook::TextStyle;
    using Role = KorvaneLook::Role;

    QHBoxLayout* titleBox = columnLayout(0, 7);
    m_indicator = new KorvaneRuntimeStateIndicator(this);
    titleBox->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_title = new KorvaneLabel({}, Style::subheadline, accent, QFont::DemiBold, this);
    m_title->setElideMode(Qt::ElideRight);
    // The title takes all the width the indicator leaves, since no badge follows it in this
    // column.
    titleBox->addWidget(m_title, 1, Qt::AlignVCenter);

    m_target = new KorvaneLabel({}, Style::caption, Role::primary, std::nullopt, this);
    m_target->setElideMode(Qt::ElideMiddle);
    columnLayout(1, 0)->addWidget(m_target, 1, Qt::AlignVCenter);

    m_mode = new KorvaneLabel({}, Style::caption, Role::secondary, std::nullopt, this);
    m_mode->setElideMode(Qt::ElideRight);
    columnLayout(2, 0)->addWidget(m_mode, 1, Qt::AlignVCenter);

    m_endpoint = new KorvaneMenuCopyButton(this);
    m_endpoint->setObjectName(u"activeTunnels.endpoint"_s);
    KorvanePlainText::setToolTip(m_endpoint, tr("Copy the local endpoint for your client"));
    connect(m_endpoint, &QAbstractButton::clicked, this, &KorvaneMenuTunnelRow::copyEndpoint);
    columnLayout(3, 0)->addWidget(m_endpoint, 0, Qt::AlignVCenter);

    QHBoxLayout* onBox = columnLayout(4, 8);
    m_retry = new KorvaneMenuRetryButton(this);
    m_retry->setObjectName(u"activeTunnels.retry"_s);
    KorvanePlainText::setToolTip(m_retry, tr("Retry — restart this tunnel"));
    m_retry->setAccessibleName(tr("Retry — restart this tunnel"));
    connect(m_retry, &QAbstractButton::clicked, this, &KorvaneMenuTunnelRow::retry);
    onBox->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_switch = new KorvaneSwitch(KorvaneLook::Role::accent, this);
    m_switch->setObjectName(u"activeTunnels.switch"_s);
    // Only an empty callback stops a request here: tunnel rows have no editable state, and nothing
    // in this class disables the switch.
    connect(m_switch, &KorvaneSwitch::toggleRequested, this, [this](bool on) {
        if (m_onToggle)
            m_onToggle(on);
    });
    onBox->addWidget(m_switch, 0, Qt::AlignVCenter);

    // Runs after the widgets exist because it writes to them. The unset m_accent matches no tint,
    // so the first fill is never skipped.
    setTunnel(tunnel, accent);
}

QString KorvaneMenuTunnelRow::title(const KorvaneTunnel& tunnel)
{
    // Only an empty display name falls back: name "db" with no display name gives "db", while a
    // display name of one space is used as it is.
    return tunnel.displayName.isEmpty() ? tunnel.name : tunnel.displayName;
}

bool KorvaneMenuTunnelRow::offersRetry(const KorvaneTunnel& tunnel)
{
    // Either sign of failure is enough, so a tunnel that has left the "error" state but still
    // carries a lastError keeps its retry button. A tunnel that is switched off gets none,
    // whatever error it holds.
    return !tunnel.disabled && (tunnel.state == u"error" || !tunnel.lastError.isEmpty());
}

// Sets each part that depends on the record, whatever the row showed before, because rows are
// reused across refreshes. The accent is compared too, as it comes from the profile and can change
// while the tunnel does not.
void KorvaneMenuTunnelRow::setTunnel(const KorvaneTunnel& tunnel, KorvaneLook::Tint accent)
{
    // A refresh that finds the record as it was leaves the row alone.
    if (m_accent == accent && m_tunnel == tunnel)
        return;
    m_accent = accent;
    m_tunnel = tunnel;
    setObjectName(u"activeTunnels:"_s + tunnel.name);
    KorvaneRuntimeStateIndicator::Inputs inputs;
    inputs.disabled = tunnel.disabled;
    inputs.state = tunnel.state;
    inputs.lastError = tunnel.lastError;
    inputs.activeConns = KorvaneMenuTable::connectionCount(tunnel.activeConns);
    // The indicator also serves publications; a tunnel row has no reachability to report, so this
    // input is fixed.
    inputs.unreachable = false;
    inputs.vocabulary = {tr("Starting — connecting through the profile…"), tr("Blocked")};
    m_indicator->setInputs(inputs);

    KorvanePlainText::setNameText(m_title, title(tunnel));
    m_title->setTint(accent);
    m_target->setPlainText(tunnel.target);
    KorvanePlainText::setToolTip(m_target, korvaneTunnelSubtitle(tunnel));
    m_mode->setPlainText(tunnel.mode);
    m_endpoint->setCopyText(tunnel.listen);

    m_retry->setVisible(offersRetry(tunnel));
    // The record stores the opposite of what the switch shows: disabled = false means checked,
    // with the help text offering to stop the tunnel.
    m_switch->setChecked(!tunnel.disabled);
    const QString switchHelp = tunnel.disabled ? tr("Start this tunnel") : tr("Stop this tunnel");
    KorvanePlainText::setToolTip(m_switch, switchHelp);
    m_switch->setAccessibleName(switchHelp);
}

// Takes the endpoint from the stored record, the same value setTunnel() gave the button, and then
// marks the button as copied.
void KorvaneMenuTunnelRow::copyEndpoint()
{
    KorvaneMenuTable::copyToClipboard(m_tunnel.listen);
    m_endpoint->markCopied();
}

bool KorvaneMenuTunnelRow::justCopied() const
{
    return m_endpoint->isShowingCopied();
}

// A press during the spin is ignored, which also limits restarts to one per spin. The timer has
// the row as its context object, so Qt drops the pending call if the row is destroyed first.
void KorvaneMenuTunnelRow::retry()
{
    if (m_isRetrying)
        return;
    // The flag is up before the callback runs, so a press handled during the callback is refused
    // too. Without a callback the arrow still spins for its time.
    setRetrying(true);
    if (m_onRetry)
        m_onRetry();
    // The arrow spins for a fixed time, whatever the restart takes.
    QTimer::singleShot(retryMilliseconds, Qt::PreciseTimer, this, [this] { setRetrying(false); });
}

void KorvaneMenuTunnelRow::setRetrying(bool retrying)
{
    m_isRetrying = retrying;
    m_retry->setSpinning(retrying);
}

KorvaneCompactTunnelsSummary::KorvaneCompactTunnelsSummary(QWidget* parent)
    : KorvaneMenuSummaryPanel(tr("Manage Tunnels…"), parent)
{
    setObjectName(u"activeTunnels.summary"_s);
}

void KorvaneCompactTunnelsSummary::setOverview(const KorvaneTunnelOverview& overview)
{
    // The attention notice appears only when the overview has one; otherwise the panel gets the
    // count and status lines with an empty list.
    QList<Notice> notices;
    if (const auto attention = overview.attentionSummary())
        notices.append({*attention, u"exclamationmark.triangle.fill"_s, KorvaneLook::Role::orange});
    setLines(QString::number(overview.totalCount) + tr(" tunnels"), overview.statusSummary(), notices);
}

KorvaneActiveTunnelsView::KorvaneActiveTunnelsView(KorvaneStore* store, std::function<void()> manageTunnels,
                                                   QWidget* parent)
    : KorvaneMenuSection(u"activeTunnels"_s, new KorvaneTunnelsHeaderRow, parent), m_store(store)
{
    // Created before updateFromStore(), which fills it if there are too many tunnels for the
    // table. Nothing here listens to the store, so the view shows changes only after another
    // updateFromStore().
    m_summary = new KorvaneCompactTunnelsSummary(this);
    addSummary(m_summary, std::move(manageTunnels));
    updateFromStore();
}

void KorvaneActiveTunnelsView::updateFromStore()
{
    // A missing store counts as one without tunnels: both lists are empty and the overview's total
    // is 0.
    const QList<KorvaneTunnel> tunnels = m_store ? m_store->tunnels() : QList<KorvaneTunnel>();
    const QList<KorvaneProfile> profiles = m_store ? m_store->profiles() : QList<KorvaneProfile>();
    const KorvaneTunnelOverview overview(tunnels);
    const Form form = chooseForm(overview.totalCount);

    // Leaving the table form discards its rows, so a later return to the table builds them anew
    // from the current records.
    if (form != Form::table)
        m_rows.clear(table());
    if (form == Form::summary)
        m_summary->setOverview(overview);
    if (form == Form::table) {
        // Known names go to the first callback, which updates the row in place; new names go to
        // the second, which creates one. The profiles are captured by reference and are valid only
        // during this call.
        m_rows.update(
            table(), tunnels,
            [&profiles](KorvaneMenuTunnelRow* row, const KorvaneTunnel& tunnel) {
                row->setTunnel(tunnel, KorvaneMenuTable::accentColor(profiles, tunnel.profile));
            },
            [this, &profiles](const KorvaneTunnel& tunnel) {
                // Copied for the row's callbacks, which run long after the record reference has
                // ended. The QPointer turns null when the store is destroyed, so a late press does
                // nothing.
                const QString name = tunnel.name;
                const QPointer<KorvaneStore> store = m_store;
                return new KorvaneMenuTunnelRow(
                    tunnel, KorvaneMenuTable::accentColor(profiles, tunnel.profile),
                    [store, name](bool on) {
                        if (store)
                            store->setTunnelEnabled(name, on);
                    },
                    [store, name] {
                        if (store)
                            store->restartTunnel(name);
                    },
                    table()->content());
            });
    }
    // Called after the rows or the summary are filled, so the form comes up with current content.
    showForm();
    // A list the service failed to give while it otherwise answers; while the service is in
    // error, the popover's service banner already says why nothing is read.
    const bool unread = m_store && !m_store->tunnelsRead() && !m_store->serviceState().isError();
    // The message is fetched only when unread is true, which implies a live store.
    setUnread(tr("Tunnels could not be read"), unread ? m_store->tunnelsUnreadMessage() : QString());
}

#include "moc_KorvaneActiveTunnelsView.cpp"
