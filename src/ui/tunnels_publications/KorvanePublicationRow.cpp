/*
 * Shows one publication as a row: state indicator and texts in the lead, connection count, address
 * and buttons in the trail, which a wrapping layout sets beside or under the lead. The constructor
 * creates every widget once and hides none by itself; updateFromRecord then derives all texts,
 * visibility and enabled states from the record and three flags: editable, restarting, just
 * copied. Each setter changes its one value and runs that method again. Clicks change nothing in
 * the record: they go out through the action callbacks, and the result comes back through
 * setPublication.
 */
#include "KorvanePublicationRow.h"

#include "KorvaneGuard.h"
#include "KorvaneClampedLabel.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvanePublicationNote.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneSwitch.h"
#include "KorvaneWrappingRow.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// Compared with the record's state exactly, here and in copyAddress; a state that is neither this
// nor listening gets no case of its own in this row.
const QString publicationRowBlocked = u"blocked"_s;
// The most lines the name and the target take where the row is narrow.
constexpr int publicationRowTextLines = 4;
const QString publicationRowListening = u"listening"_s;

// Built on the first call and shared by the rows, so the reference stays valid for the rest of the
// program.
const KorvaneRuntimeStateIndicator::Vocabulary& publicationRowVocabulary()
{
    static const KorvaneRuntimeStateIndicator::Vocabulary vocabulary{
        u"Starting \u2014 waiting for the profile's tailnet\u2026"_s,
        u"Blocked \u2014 publishing to the public internet with Funnel isn't available in this version."_s,
    };
    return vocabulary;
}

// The record counts in 64 bits while the indicator is given an int. Clamping comes before the cast
// so that the value cannot wrap: -3 gives 0, and 3000000000 gives 2147483647 where int has 32
// bits.
int publicationRowClampedCount(qint64 count)
{
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

} // namespace

// --- Tag -------------------------------------------------------------------------------------

KorvanePublicationTag::KorvanePublicationTag(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    // Set on the widget itself, so sizeHint and paintEvent both read it through font() and the
    // measured text is the painted one.
    setFont(KorvaneLook::font(TextStyle::caption2, QFont::Bold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize KorvanePublicationTag::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room around the text: a text 30 wide and 12 high gives a tag of 42 by 16.
    return {metrics.horizontalAdvance(m_text) + 10 + 2, metrics.height() + 2 + 2};
}

void KorvanePublicationTag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    // Moved in by half a pixel so the outline, one pixel wide and centred on its path, lies inside
    // the widget instead of being cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes both ends full half circles.
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(colors.separator, 1));
    painter.setBrush(colors.controlBackground);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(colors.primary);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// --- Row -------------------------------------------------------------------------------------

KorvanePublicationRow::KorvanePublicationRow(const KorvanePublication& publication, bool isEditable, Actions actions,
                                             QWidget* parent)
    : QWidget(parent), m_publication(publication), m_editable(isEditable), m_actions(std::move(actions))
{
    // Uses the record's name and not the title shown, which may be the display name.
    setObjectName(u"publications.row:"_s + publication.name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    // The controls beside the texts where the row has room, under them where it has not.
    auto* wrapping = new KorvaneWrappingRow(this);
    wrapping->setContentsMargins(12, 12, 12, 12);
    wrapping->setSpacing(14);
    auto* lead = new QHBoxLayout;
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(14);
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Takes the spare width ahead of the controls, so they gather at the trailing end whichever of
    // them are hidden.
    row->addStretch(1);

    m_indicator = new KorvaneRuntimeStateIndicator(this);
    m_indicator->setObjectName(u"publication.indicator"_s);
    lead->addWidget(m_indicator, 0, Qt::AlignVCenter);

    // Text column.
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    // The name and the target wrap where the row is narrow, rather than being cut.
    m_title = new KorvaneClampedLabel(TextStyle::body, Role::primary, publicationRowTextLines, this);
    m_title->setFont(KorvaneLook::font(TextStyle::body, QFont::DemiBold));
    m_title->setObjectName(u"publication.title"_s);
    titleLine->addWidget(m_title, 0, Qt::AlignVCenter);
    m_httpsTag = new KorvanePublicationTag(u"https"_s, this);
    m_httpsTag->setObjectName(u"publication.tag.https"_s);
    titleLine->addWidget(m_httpsTag, 0, Qt::AlignVCenter);
    m_blockedTag = new KorvanePublicationTag(u"blocked"_s, this);
    m_blockedTag->setObjectName(u"publication.tag.blocked"_s);
    titleLine->addWidget(m_blockedTag, 0, Qt::AlignVCenter);
    m_badge = new KorvaneStatusBadge({}, KorvaneStatusBadge::Kind::warning, this);
    m_badge->setObjectName(u"publication.badge"_s);
    titleLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);

    m_target = new KorvaneClampedLabel(TextStyle::caption, Role::secondary, publicationRowTextLines, this);
    m_target->setObjectName(u"publication.target"_s);
    texts->addWidget(m_target);

    m_blockedNote = new KorvanePublicationNote(
        u"nosign"_s,
        u"Publishing to the public internet with Funnel isn't available in this version. Set this publication's "
        "reach back to the tailnet, or remove it."_s,
        TextStyle::caption, Role::secondary, std::nullopt, this);
    m_blockedNote->setObjectName(u"publication.blocked"_s);
    texts->addWidget(m_blockedNote);

    // At most two lines; the tooltip holds the whole text.
    m_lastError = new KorvaneClampedLabel(TextStyle::caption, Role::orange, 2, this);
    m_lastError->setObjectName(u"publication.lastError"_s);
    texts->addWidget(m_lastError);

    // A widget and not a bare layout, so the note and the button can be hidden together; the
    // button can also be hidden alone when there is no policy to show.
    m_unreachableLine = new QWidget(this);
    auto* unreachable = new QHBoxLayout(m_unreachableLine);
    unreachable->setContentsMargins(0, 0, 0, 0);
    unreachable->setSpacing(8);
    auto* unreachableNote = new KorvanePublicationNote(u"exclamationmark.triangle.fill"_s,
                                                       u"No device is allowed to reach it yet"_s, TextStyle::caption,
                                                       Role::orange, std::nullopt, m_unreachableLine);
    unreachableNote->setObjectName(u"publication.unreachable"_s);
    unreachable->addWidget(unreachableNote, 1, Qt::AlignVCenter);
    m_makeReachable = new QPushButton(u"Make reachable\u2026"_s, m_unreachableLine);
    m_makeReachable->setObjectName(u"publication.makeReachable"_s);
    m_makeReachable->setFont(KorvaneLook::font(TextStyle::caption));
    m_makeReachable->setToolTip(u"Show the tailnet policy entries that let your devices connect"_s);
    unreachable->addWidget(m_makeReachable, 0, Qt::AlignVCenter);
    // Each action may be left empty; the click then does nothing.
    connect(m_makeReachable, &QPushButton::clicked, this, [this] {
        if (m_actions.onMakeReachable)
            m_actions.onMakeReachable();
    });
    texts->addWidget(m_unreachableLine);

    m_reachability = new KorvaneLabel({}, TextStyle::caption, Role::secondary, std::nullopt, this);
    m_reachability->setObjectName(u"publication.reachability"_s);
    m_reachability->setElideMode(Qt::ElideRight);
    texts->addWidget(m_reachability);
    lead->addLayout(texts, 1);
    wrapping->setLead(lead);
    wrapping->setTrail(controls, Qt::AlignVCenter);
    // Beside the controls only where the name (with its tags) and the target read whole on their
    // lines; the address gives way first.
    wrapping->setLeadWidthBeside([this, lead, titleLine] {
        // The width the lead needs: indicator, gap, then the wider of title line and target. With
        // an indicator of 10, a title of 120, an https tag of 42 and a target of 150, the title
        // line takes 120 + 8 + 42 = 170, and the result is 10 + 14 + 170 = 194.
        int title = m_title->sizeHint().width();
        for (const QWidget* tag : {static_cast<QWidget*>(m_httpsTag), static_cast<QWidget*>(m_blockedTag),
                                   static_cast<QWidget*>(m_badge)}) {
            // isHidden and not isVisible: before the row itself is on screen isVisible is false
            // for every child, and the tags would drop out of the sum.
            if (!tag->isHidden())
                title += titleLine->spacing() + tag->sizeHint().width();
        }
        const int target = m_target->sizeHint().width();
        return m_indicator->sizeHint().width() + lead->spacing() + std::max(title, target);
    });

    m_connections = new KorvaneLabel({}, TextStyle::caption, Role::secondary, std::nullopt, this);
    m_connections->setObjectName(u"publication.connections"_s);
    row->addWidget(m_connections, 0, Qt::AlignVCenter);

    m_address = new KorvanePublicationSymbolButton(u"doc.on.doc"_s, Role::secondary, this);
    m_address->setObjectName(u"publication.address"_s);
    m_address->setBordered(true);
    m_address->setFont(KorvaneLook::font(TextStyle::callout));
    m_address->setIconSize(QSize(13, 13));
    // A long address is shortened in the middle where the row is narrow; the copy takes it whole.
    m_address->setTitleElideMode(Qt::ElideMiddle);
    connect(m_address, &QToolButton::clicked, this, &KorvanePublicationRow::copyAddress);
    row->addWidget(m_address, 0, Qt::AlignVCenter);
    // Stands in the address button's place; updateFromRecord shows exactly one of the two.
    m_addressPlaceholder = new KorvaneLabel({}, TextStyle::callout, Role::secondary, std::nullopt, this);
    m_addressPlaceholder->setObjectName(u"publication.addressPlaceholder"_s);
    row->addWidget(m_addressPlaceholder, 0, Qt::AlignVCenter);

    m_restart = new KorvanePublicationSymbolButton(u"arrow.clockwise"_s, Role::secondary, this);
    m_restart->setObjectName(u"publication.restart"_s);
    m_restart->setAccessibleName(u"Restart"_s);
    connect(m_restart, &QToolButton::clicked, this, &KorvanePublicationRow::restart);
    row->addWidget(m_restart, 0, Qt::AlignVCenter);

    m_switch = new KorvaneSwitch(Role::accent, this);
    m_switch->setObjectName(u"publication.switch"_s);
    m_switch->setAccessibleName(u"Publication on"_s);
    // Only passes the request on. The checked state is set in updateFromRecord from the record's
    // disabled flag.
    connect(m_switch, &KorvaneSwitch::toggleRequested, this, [this](bool on) {
        if (m_actions.onToggle)
            m_actions.onToggle(on);
    });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    m_edit = new KorvanePublicationSymbolButton(u"pencil"_s, Role::secondary, this);
    m_edit->setObjectName(u"publication.edit"_s);
    m_edit->setToolTip(u"Edit publication"_s);
    m_edit->setAccessibleName(u"Edit publication"_s);
    connect(m_edit, &QToolButton::clicked, this, [this] {
        if (m_actions.onEdit)
            m_actions.onEdit();
    });
    row->addWidget(m_edit, 0, Qt::AlignVCenter);

    m_delete = new KorvanePublicationSymbolButton(u"trash"_s, Role::secondary, this);
    m_delete->setObjectName(u"publication.delete"_s);
    m_delete->setToolTip(u"Delete publication"_s);
    m_delete->setAccessibleName(u"Delete publication"_s);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    row->addWidget(m_delete, 0, Qt::AlignVCenter);

    // Ends the copied mark that copyAddress sets; the timeout goes through setJustCopied, which
    // brings back the copy symbol and tooltip.
    m_copiedTimer = new QTimer(this);
    m_copiedTimer->setSingleShot(true);
    m_copiedTimer->setTimerType(Qt::PreciseTimer);
    m_copiedTimer->setInterval(copiedMarkDuration);
    connect(m_copiedTimer, &QTimer::timeout, this, [this] { setJustCopied(false); });

    // Must stay last: it touches nearly every widget made above, and until it runs the tags, notes
    // and labels hold no state of the record.
    updateFromRecord();
}

QString KorvanePublicationRow::shownTitle(const KorvanePublication& publication)
{
    return publication.displayName.isEmpty() ? publication.name : publication.displayName;
}

QString KorvanePublicationRow::connectionsText(qint64 count)
{
    // Only exactly 1 is singular: "0 conns", "1 conn", "2 conns".
    return QString::number(count) + u" conn"_s + (count == 1 ? QString() : u"s"_s);
}

void KorvanePublicationRow::setPublication(const KorvanePublication& publication)
{
    // An equal record is dropped before any layout work. For a changed one the restarting and
    // copied flags are kept, so a refresh during a restart does not stop the spinning.
    if (m_publication == publication)
        return;
    m_publication = publication;
    updateFromRecord();
}

void KorvanePublicationRow::setEditable(bool isEditable)
{
    if (m_editable == isEditable)
        return;
    m_editable = isEditable;
    updateFromRecord();
}

void KorvanePublicationRow::restart()
{
    // Checked here as well as by disabling the button, so a call that does not come from a click
    // cannot start a second restart while one runs, or restart a row that is not editable.
    if (m_restarting || !m_editable || !m_actions.onRestart)
        return;
    // Set before the action is called, so that even one that finishes at once clears the flag
    // after it was set. The other order could leave the button spinning.
    setRestarting(true);
    // The callback is handed the row as an argument and captures nothing.
    korvaneWhenDone(this, m_actions.onRestart(), [](KorvanePublicationRow* row) { row->setRestarting(false); });
}

void KorvanePublicationRow::copyAddress()
{
    const QString address = m_publication.address;
    // The same condition by which updateFromRecord hides the address button, so nothing is copied
    // that the row does not offer.
    if (address.isEmpty() || m_publication.state == publicationRowBlocked)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(address);
    setJustCopied(true);
    // A second copy inside the mark's time does not lengthen it.
    if (!m_copiedTimer->isActive())
        m_copiedTimer->start();
}

void KorvanePublicationRow::setRestarting(bool restarting)
{
    m_restarting = restarting;
    updateFromRecord();
}

void KorvanePublicationRow::setJustCopied(bool copied)
{
    m_justCopied = copied;
    updateFromRecord();
}

// Sets every widget anew from the record and the flags without looking at what was shown before,
// so it may run at any time and any number of times. A new piece of state needs both its shown and
// its hidden case set here, or the widget keeps what an earlier record left.
void KorvanePublicationRow::updateFromRecord()
{
    const KorvanePublication& p = m_publication;
    const bool blocked = p.state == publicationRowBlocked;
    const bool listening = p.state == publicationRowListening;
    const bool unreachable = p.isUnreachable();

    // The indicator gets the record's own lastError, while the error line below uses
    // visibleLastError() and leaves it out when blocked.
    m_indicator->setInputs({p.disabled, p.state, p.lastError, publicationRowClampedCount(p.activeConns), unreachable,
                            publicationRowVocabulary()});

    KorvanePlainText::setNameText(m_title, shownTitle(p));
    m_title->setAccessibleName(shownTitle(p));
    // Its height at the row's width, and the row's choice to stand the controls beside the texts,
    // follow the text.
    m_title->updateGeometry();
    m_httpsTag->setVisible(p.tls);
    m_blockedTag->setVisible(blocked);
    // Title, kind and tooltip are filled only when the badge is about to show; otherwise it keeps
    // its old content, hidden.
    if (unreachable) {
        const KorvanePublicationBadge badge = p.stateBadge();
        m_badge->setBadge(badge.title, badge.kind);
        KorvanePlainText::setToolTip(m_badge, p.reachability.help());
    }
    m_badge->setVisible(unreachable);

    m_target->setFullText(u"serves "_s + p.target);
    m_blockedNote->setVisible(blocked);
    // A blocked publication shows the blocked note in place of its last error, so the two never
    // stand together.
    const std::optional<QString> lastError = blocked ? std::nullopt : p.visibleLastError();
    m_lastError->setFullText(lastError.value_or(QString()));
    m_lastError->setVisible(lastError.has_value());

    // The hint may be absent, so it is tested before hasSnippets() is asked.
    const bool offersPolicy = p.reachability.hint && p.reachability.hint->hasSnippets();
    m_unreachableLine->setVisible(unreachable);
    m_makeReachable->setVisible(unreachable && offersPolicy);
    const std::optional<QString> summary = p.reachability.summary();
    // Leaves out the unreachable case, so the warning line and this summary never show at once. A
    // listening, reachable publication without a summary shows neither.
    const bool showsSummary = !unreachable && listening && summary.has_value();
    m_reachability->setPlainText(summary.value_or(QString()));
    // An empty text removes the tooltip that an earlier record may have left.
    KorvanePlainText::setToolTip(m_reachability, showsSummary ? p.reachability.help() : QString());
    m_reachability->setVisible(showsSummary);

    // A count of 0 or below hides the label, as does any state other than listening, even if the
    // record still carries a count.
    const bool showsConnections = listening && p.activeConns >= 1;
    m_connections->setPlainText(connectionsText(p.activeConns));
    m_connections->setVisible(showsConnections);

    // Decides between the address button and its placeholder: a blocked publication gets the
    // placeholder even when it has an address.
    const bool copyable = !p.address.isEmpty() && !blocked;
    m_address->setTitle(p.address);
    // The symbol and tooltip depend on the copied flag alone, so a new record arriving during the
    // mark's time leaves the mark in place.
    m_address->setSymbol(m_justCopied ? u"checkmark"_s : u"doc.on.doc"_s);
    m_address->setToolTip(m_justCopied ? u"Copied"_s : u"Copy the address your tailnet uses to reach this service"_s);
    m_address->setAccessibleName(p.address);
    m_address->setVisible(copyable);
    m_addressPlaceholder->setPlainText(p.addressPlaceholder());
    m_addressPlaceholder->setVisible(!copyable);

    m_restart->setVisible(!p.disabled && !blocked);
    // While a restart runs the button stays visible, spinning but disabled; only a disabled or
    // blocked publication hides it.
    m_restart->setEnabled(!m_restarting && m_editable);
    m_restart->setSpinning(m_restarting);
    m_restart->setToolTip(p.hasError() ? u"Retry \u2014 restart this publication"_s : u"Restart this publication"_s);

    m_switch->setChecked(!p.disabled);
    // A blocked publication cannot be switched either way, whatever its disabled flag says.
    m_switch->setEnabled(!blocked && m_editable);
    // Blocked is tested first, so a publication both blocked and disabled explains the block and
    // does not offer a start.
    m_switch->setToolTip(blocked        ? u"Blocked \u2014 Funnel isn't available in this version"_s
                         : p.disabled ? u"Start this publication"_s
                                      : u"Stop this publication"_s);

    // These two depend on editability alone: a blocked publication must stay open to editing and
    // deletion, since its note asks for one or the other.
    m_edit->setEnabled(m_editable);
    m_delete->setEnabled(m_editable);
}

void KorvanePublicationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Painted by the row itself, so the background lies beneath all its child widgets.
    KorvaneLook::paintGlass(painter, rect(), 10, KorvaneLook::colors(palette()));
}

#include "moc_KorvanePublicationRow.cpp"
