/*
 * Shows the store's publications in the popover, as a table of rows or as a compact summary, and
 * carries the user's switch and retry presses back to the store. updateFromStore() reads the
 * publications and profiles once, lets chooseForm() pick the form from the count, fills the rows
 * or the summary and then calls showForm(). A row draws from its own copy of the record and knows
 * no store; it reports through two callbacks bound to the publication's name. Retry is a
 * coroutine, so a row can tell when the restart has ended.
 */
#include "KorvaneActivePublicationsView.h"

#include "KorvaneGuard.h"
#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneStore.h"
#include "KorvaneSwitch.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The section's retry: the store's restart, its result left to the store's own message.
QCoro::Task<> publicationRowRestart(QPointer<KorvaneStore> store, QString name)
{
    // Both parameters are taken by value because they live in the coroutine's frame, where a
    // reference could dangle once the coroutine suspends. With the store already gone the task
    // simply finishes, so the row's arrow still stops.
    if (!store)
        co_return;
    co_await store->restartPublication(name);
}

} // namespace

// The caption row and the publication rows are built from this one list, which keeps captions and
// cells aligned. The order is binding: a column's position here is the index the row constructor
// hands to columnLayout().
QList<KorvaneMenuTable::Column> KorvanePublicationColumns::columns()
{
    // The last value is the width in a narrow popover, where 0 drops SERVES; ON names none and
    // relies on the default. At full width the columns take 205 + 165 + 234 + 76 = 680. A free
    // function has no class of its own for tr(), so the captions are translated in QObject's
    // context.
    return {
        {QObject::tr("PUBLICATION"), publication, Qt::AlignLeft, narrowPublication},
        {QObject::tr("SERVES"), serves, Qt::AlignLeft, 0},
        {QObject::tr("ADDRESS"), address, Qt::AlignLeft, narrowAddress},
        {QObject::tr("ON"), on, Qt::AlignRight},
    };
}

KorvanePublicationsHeaderRow::KorvanePublicationsHeaderRow(QWidget* parent)
    : KorvaneMenuTableCaptionRow(KorvanePublicationColumns::columns(), parent)
{
    setObjectName(u"publicationsHeaderRow"_s);
}

// Creates each widget once, with empty texts where the content depends on the record;
// setPublication() fills them here and on later refreshes. Either callback may be empty, since
// both are tested before use.
KorvaneMenuPublicationRow::KorvaneMenuPublicationRow(const KorvanePublication& publication, KorvaneLook::Tint accent,
                                                     bool isEditable, std::function<void(bool)> onToggle,
                                                     std::function<QCoro::Task<>()> onRetry, QWidget* parent)
    : KorvaneMenuTableRow(KorvanePublicationColumns::columns(), parent), m_onToggle(std::move(onToggle)),
      m_onRetry(std::move(onRetry))
{
    using Style = KorvaneLook::TextStyle;
    using Role = KorvaneLook::Role;

    QHBoxLayout* titleBox = columnLayout(0, 7);
    m_indicator = new KorvaneRuntimeStateIndicator(this);
    titleBox->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_title = new KorvaneLabel({}, Style::subheadline, accent, QFont::DemiBold, this);
    m_title->setElideMode(Qt::ElideRight);
    titleBox->addWidget(m_title, 0, Qt::AlignVCenter);
    m_badge = new KorvaneStatusBadge({}, KorvaneStatusBadge::Kind::warning, this);
    // The badge keeps its whole text beside the title; the title gives way.
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleBox->addWidget(m_badge, 0, Qt::AlignVCenter);
    // The spare width goes behind the badge, so the badge stands right after a short title instead
    // of at the column's far edge.
    titleBox->addStretch(1);

    m_target = new KorvaneLabel({}, Style::caption, Role::primary, std::nullopt, this);
    // Cutting in the middle keeps both ends of the target readable, including a port at its end.
    m_target->setElideMode(Qt::ElideMiddle);
    columnLayout(1, 0)->addWidget(m_target, 1, Qt::AlignVCenter);

    // The notice, the copy button and the placeholder share this column; setPublication() shows
    // exactly one of them.
    QHBoxLayout* addressBox = columnLayout(2, 0);
    m_blocked = new KorvaneMenuSymbolLabel(u"nosign"_s, Style::caption, Role::secondary, std::nullopt, this);
    m_blocked->setText(tr("Blocked — Funnel isn't in this version"));
    KorvanePlainText::setToolTip(m_blocked, tr("Publishing to the public internet with Funnel isn't available in this "
                                               "version. Set this publication's reach back to the tailnet, or remove "
                                               "it."));
    addressBox->addWidget(m_blocked, 0, Qt::AlignVCenter);
    m_address = new KorvaneMenuCopyButton(this);
    m_address->setObjectName(u"activePublications.address"_s);
    KorvanePlainText::setToolTip(m_address, tr("Copy the address your tailnet uses to reach this service"));
    connect(m_address, &QAbstractButton::clicked, this, &KorvaneMenuPublicationRow::copyAddress);
    addressBox->addWidget(m_address, 0, Qt::AlignVCenter);
    m_placeholder = new KorvaneLabel({}, Style::caption, Role::secondary, std::nullopt, this);
    m_placeholder->setElideMode(Qt::ElideRight);
    addressBox->addWidget(m_placeholder, 1, Qt::AlignVCenter);

    QHBoxLayout* onBox = columnLayout(3, 8);
    m_retry = new KorvaneMenuRetryButton(this);
    m_retry->setObjectName(u"activePublications.retry"_s);
    KorvanePlainText::setToolTip(m_retry, tr("Retry — restart this publication"));
    m_retry->setAccessibleName(tr("Retry — restart this publication"));
    connect(m_retry, &QAbstractButton::clicked, this, &KorvaneMenuPublicationRow::retry);
    onBox->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_switch = new KorvaneSwitch(KorvaneLook::Role::accent, this);
    m_switch->setObjectName(u"activePublications.switch"_s);
    // A request that arrives while the switch is disabled is dropped, so a blocked or uneditable
    // publication is never toggled from here. The test for an empty callback matters because
    // calling an empty std::function throws.
    connect(m_switch, &KorvaneSwitch::toggleRequested, this, [this](bool on) {
        if (m_onToggle && m_switch->isEnabled())
            m_onToggle(on);
    });
    onBox->addWidget(m_switch, 0, Qt::AlignVCenter);

    // Has to come last, as it writes to the widgets made above. m_accent is still unset and equals
    // no tint, so this first call cannot take the early return, even for a record equal to a
    // default one.
    setPublication(publication, accent, isEditable);
}

QString KorvaneMenuPublicationRow::title(const KorvanePublication& publication)
{
    return publication.displayName.isEmpty() ? publication.name : publication.displayName;
}

// A restart is offered only where it could help: a publication that is switched off has nothing to
// restart, and a blocked one shows its notice instead, even if it also carries an error.
bool KorvaneMenuPublicationRow::offersRetry(const KorvanePublication& publication)
{
    return !publication.disabled && publication.state != u"blocked" && publication.hasError();
}

KorvaneMenuPublicationRow::AddressView KorvaneMenuPublicationRow::addressView(const KorvanePublication& publication)
{
    // Tested before the address, so a blocked publication that still has an address gets the
    // notice and no copy button.
    if (publication.state == u"blocked")
        return AddressView::blocked;
    if (!publication.address.isEmpty())
        return AddressView::copyButton;
    return AddressView::placeholder;
}

QString KorvaneMenuPublicationRow::unreachableHelp(const KorvanePublication& publication)
{
    // The added sentence starts with a space to part it from the help text; a translation has to
    // keep that space.
    return publication.reachability.help() + tr(" Open Settings → Publications and choose Make reachable… to fix it.");
}

// Kept rows pass from one record to the next, so each visible state is set in both directions and
// nothing of the former record stays on show. Editability is part of the comparison because it can
// change while the record does not, and the switch and retry button must follow.
void KorvaneMenuPublicationRow::setPublication(const KorvanePublication& publication, KorvaneLook::Tint accent,
                                               bool isEditable)
{
    // A refresh that finds the record as it was leaves the row alone.
    if (m_accent == accent && m_isEditable == isEditable && m_publication == publication)
        return;
    // These copies serve the next comparison as well as copyAddress() and retry(), which act on
    // the record last set here.
    m_accent = accent;
    m_publication = publication;
    m_isEditable = isEditable;
    setObjectName(u"activePublications:"_s + publication.name);
    const bool blocked = publication.state == u"blocked";

    KorvaneRuntimeStateIndicator::Inputs inputs;
    inputs.disabled = publication.disabled;
    inputs.state = publication.state;
    inputs.lastError = publication.lastError;
    inputs.activeConns = KorvaneMenuTable::connectionCount(publication.activeConns);
    inputs.unreachable = publication.isUnreachable();
    inputs.vocabulary = {tr("Starting — waiting for the profile's tailnet…"),
                         tr("Blocked — publishing to the public internet with Funnel isn't available in this "
                            "version.")};
    m_indicator->setInputs(inputs);

    KorvanePlainText::setNameText(m_title, title(publication));
    m_title->setTint(accent);
    if (publication.isUnreachable()) {
        const KorvanePublicationBadge badge = publication.stateBadge();
        m_badge->setBadge(badge.title, badge.kind);
        KorvanePlainText::setToolTip(m_badge, unreachableHelp(publication));
        m_badge->show();
    } else {
        // The hidden badge keeps its old text and tool tip; the branch above replaces both before
        // it is shown again.
        m_badge->hide();
    }

    m_target->setPlainText(publication.target);
    KorvanePlainText::setToolTip(m_target, publication.target);

    const AddressView view = addressView(publication);
    m_blocked->setVisible(view == AddressView::blocked);
    m_address->setVisible(view == AddressView::copyButton);
    m_placeholder->setVisible(view == AddressView::placeholder);
    // Set even while the button is hidden, so it cannot reappear with the address of an earlier
    // record.
    m_address->setCopyText(publication.address);
    m_placeholder->setPlainText(view == AddressView::placeholder ? publication.addressPlaceholder() : QString());

    // The record decides whether the button is there, editability whether it can be used. A
    // refresh may hide it during a restart; the retrying flag is left alone and ends with the
    // restart.
    m_retry->setVisible(offersRetry(publication));
    m_retry->setAvailable(isEditable);
    m_switch->setChecked(!publication.disabled);
    // Checked and enabled are independent: with disabled = false and state "blocked" the switch
    // stands at on but cannot be moved.
    m_switch->setEnabled(!blocked && isEditable);
    QString switchHelp;
    if (blocked)
        switchHelp = tr("Blocked — Funnel isn't available in this version");
    else
        switchHelp = publication.disabled ? tr("Start this publication") : tr("Stop this publication");
    KorvanePlainText::setToolTip(m_switch, switchHelp);
    m_switch->setAccessibleName(switchHelp);
}

// Copies from the stored record rather than from the button's text, then has the button show the
// copied state that justCopied() reports.
void KorvaneMenuPublicationRow::copyAddress()
{
    KorvaneMenuTable::copyToClipboard(m_publication.address);
    m_address->markCopied();
}

bool KorvaneMenuPublicationRow::justCopied() const
{
    return m_address->isShowingCopied();
}

void KorvaneMenuPublicationRow::retry()
{
    if (m_isRetrying || !m_isEditable || !m_onRetry)
        return;
    // Set before the task is started, because the task may finish at once, for example when the
    // store is gone. In the reverse order the arrow would spin on and the flag would refuse later
    // retries.
    setRetrying(true);
    // The arrow spins until the restart has answered, success or failure.
    korvaneWhenDone(this, m_onRetry(), [](KorvaneMenuPublicationRow* row) { row->setRetrying(false); });
}

// Flag and arrow change together, so further presses are ignored for as long as the arrow spins.
void KorvaneMenuPublicationRow::setRetrying(bool retrying)
{
    m_isRetrying = retrying;
    m_retry->setSpinning(retrying);
}

KorvaneCompactPublicationsSummary::KorvaneCompactPublicationsSummary(QWidget* parent)
    : KorvaneMenuSummaryPanel(tr("Manage Publications…"), parent)
{
    setObjectName(u"activePublications.summary"_s);
}

void KorvaneCompactPublicationsSummary::setOverview(const KorvanePublicationOverview& overview)
{
    using Role = KorvaneLook::Role;
    // A summary without a value adds no line. The order of the tests is the order of the notices:
    // attention, unreachable, blocked.
    QList<Notice> notices;
    if (const auto attention = overview.attentionSummary())
        notices.append({*attention, u"exclamationmark.triangle.fill"_s, Role::orange});
    if (const auto unreachable = overview.unreachableSummary())
        notices.append({*unreachable, u"exclamationmark.triangle"_s, Role::orange});
    if (const auto blocked = overview.blockedSummary())
        notices.append({*blocked, u"nosign"_s, Role::secondary});
    setLines(QString::number(overview.totalCount) + tr(" publications"), overview.statusSummary(), notices);
}

KorvaneActivePublicationsView::KorvaneActivePublicationsView(KorvaneStore* store,
                                                             std::function<void()> managePublications,
                                                             QWidget* parent)
    : KorvaneMenuSection(u"activePublications"_s, new KorvanePublicationsHeaderRow, parent), m_store(store)
{
    // The summary must exist before updateFromStore() runs, which may fill it. The constructor
    // connects to no store signal, so later changes appear only when updateFromStore() is called
    // again.
    m_summary = new KorvaneCompactPublicationsSummary(this);
    addSummary(m_summary, std::move(managePublications));
    updateFromStore();
}

void KorvaneActivePublicationsView::updateFromStore()
{
    // Without a store both lists are empty and the count is 0, so the section goes through the
    // same path as a store with no publications.
    const QList<KorvanePublication> publications =
        m_store ? m_store->publications() : QList<KorvanePublication>();
    const QList<KorvaneProfile> profiles = m_store ? m_store->profiles() : QList<KorvaneProfile>();
    // Editing needs a live store that gives no reason against it.
    const bool isEditable = m_store && !m_store->publicationsUnavailableReason();
    const KorvanePublicationOverview overview(publications);
    const Form form = chooseForm(overview.totalCount);

    // Rows exist only while the table is the form. Going from six publications to seven clears
    // them, and going back to six builds new ones.
    if (form != Form::table)
        m_rows.clear(table());
    if (form == Form::summary)
        m_summary->setOverview(overview);
    if (form == Form::table) {
        // The first callback refreshes a kept row, the second builds a row for a new name. Both
        // borrow the local profiles list, so they must not be kept beyond this call.
        m_rows.update(
            table(), publications,
            [&profiles, isEditable](KorvaneMenuPublicationRow* row, const KorvanePublication& publication) {
                row->setPublication(publication, KorvaneMenuTable::accentColor(profiles, publication.profile),
                                    isEditable);
            },
            [this, &profiles, isEditable](const KorvanePublication& publication) {
                // The row's callbacks outlive this call and the list the record belongs to, so
                // they hold copies of the name and of the guarded store pointer. The name stays
                // right through refreshes because rows are kept per name.
                const QString name = publication.name;
                const QPointer<KorvaneStore> store = m_store;
                return new KorvaneMenuPublicationRow(
                    publication, KorvaneMenuTable::accentColor(profiles, publication.profile), isEditable,
                    [store, name](bool on) {
                        if (store)
                            store->setPublicationEnabled(name, on);
                    },
                    [store, name] { return publicationRowRestart(store, name); }, table()->content());
            });
    }
    showForm();
    // As for the tunnels: the section's own read failed while the service answers.
    const bool unread = m_store && !m_store->publicationsRead() && !m_store->serviceState().isError();
    // unread is true only with a live store, so the message can be fetched without another null
    // test; otherwise an empty message is passed.
    setUnread(tr("Publications could not be read"), unread ? m_store->publicationsUnreadMessage() : QString());
}

#include "moc_KorvaneActivePublicationsView.cpp"
