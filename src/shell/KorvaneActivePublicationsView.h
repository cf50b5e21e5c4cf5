#pragma once

#include "KorvaneMenuTable.h"
#include "KorvanePublication.h"
#include "KorvanePublicationOverview.h"

#include <QCoro/QCoroTask>

#include <QPointer>

#include <functional>
#include <optional>

class KorvaneLabel;
class KorvaneRuntimeStateIndicator;
class KorvaneStatusBadge;
class KorvaneStore;
class KorvaneSwitch;

// The column grid of the popover's publication table.
namespace KorvanePublicationColumns {
inline constexpr int publication = 205;
inline constexpr int serves = 165;
inline constexpr int address = 234;
inline constexpr int on = 76;
// In a narrow popover: the publication, its address and its switch.
inline constexpr int narrowPublication = 150;
inline constexpr int narrowAddress = 180;
QList<KorvaneMenuTable::Column> columns();
} // namespace KorvanePublicationColumns

// "PUBLICATION", "SERVES", "ADDRESS" and "ON" over the publication columns.
class KorvanePublicationsHeaderRow : public KorvaneMenuTableCaptionRow {
    Q_OBJECT

public:
    explicit KorvanePublicationsHeaderRow(QWidget* parent = nullptr);
};

// One publication of the popover's table: state indicator, title in the row's accent and, when
// no device may reach it, the "Unreachable" badge; the loopback target it serves; the blocked
// notice, the tailnet address as a copy button, or a placeholder; and the retry button (for an
// enabled, unblocked publication with an error) beside the on/off switch. Switch and retry are
// disabled while publications cannot be edited, the switch also for a blocked publication. The
// retry arrow spins until the awaited restart has answered.
class KorvaneMenuPublicationRow : public KorvaneMenuTableRow {
    Q_OBJECT

public:
    // What the address column shows.
    enum class AddressView { blocked, copyButton, placeholder };

    KorvaneMenuPublicationRow(const KorvanePublication& publication, KorvaneLook::Tint accent, bool isEditable,
                              std::function<void(bool)> onToggle, std::function<QCoro::Task<>()> onRetry,
                              QWidget* parent = nullptr);

    void setPublication(const KorvanePublication& publication, KorvaneLook::Tint accent, bool isEditable);
    const KorvanePublication& publication() const { return m_publication; }
    bool isEditable() const { return m_isEditable; }

    static QString title(const KorvanePublication& publication);
    static bool offersRetry(const KorvanePublication& publication);
    static AddressView addressView(const KorvanePublication& publication);
    // The unreachable badge's tool tip: the reachability's help and how to fix it.
    static QString unreachableHelp(const KorvanePublication& publication);

    void copyAddress();
    void retry();
    bool justCopied() const;
    bool isRetrying() const { return m_isRetrying; }

    KorvaneRuntimeStateIndicator* indicator() const { return m_indicator; }
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneStatusBadge* unreachableBadge() const { return m_badge; }
    KorvaneLabel* targetLabel() const { return m_target; }
    KorvaneMenuSymbolLabel* blockedNotice() const { return m_blocked; }
    KorvaneMenuCopyButton* addressButton() const { return m_address; }
    KorvaneLabel* placeholderLabel() const { return m_placeholder; }
    KorvaneMenuRetryButton* retryButton() const { return m_retry; }
    KorvaneSwitch* enabledSwitch() const { return m_switch; }

private:
    void setRetrying(bool retrying);

    KorvanePublication m_publication;
    // The accent the row is drawn in; none before the first setPublication().
    std::optional<KorvaneLook::Tint> m_accent;
    bool m_isEditable = true;
    std::function<void(bool)> m_onToggle;
    std::function<QCoro::Task<>()> m_onRetry;
    bool m_isRetrying = false;
    KorvaneRuntimeStateIndicator* m_indicator = nullptr;
    KorvaneLabel* m_title = nullptr;
    KorvaneStatusBadge* m_badge = nullptr;
    KorvaneLabel* m_target = nullptr;
    KorvaneMenuSymbolLabel* m_blocked = nullptr;
    KorvaneMenuCopyButton* m_address = nullptr;
    KorvaneLabel* m_placeholder = nullptr;
    KorvaneMenuRetryButton* m_retry = nullptr;
    KorvaneSwitch* m_switch = nullptr;
};

// The publications section's form from seven publications on: "7 publications", "4 enabled ·
// 1 off" and, when present, the attention, unreachable and blocked lines, beside "Manage
// Publications…".
class KorvaneCompactPublicationsSummary : public KorvaneMenuSummaryPanel {
    Q_OBJECT

public:
    explicit KorvaneCompactPublicationsSummary(QWidget* parent = nullptr);
    void setOverview(const KorvanePublicationOverview& overview);
};

// The popover's publications section, built like the tunnels section: nothing without
// publications, a table up to six, the compact summary from seven on; rows kept per name.
class KorvaneActivePublicationsView : public KorvaneMenuSection {
    Q_OBJECT

public:
    KorvaneActivePublicationsView(KorvaneStore* store, std::function<void()> managePublications,
                                  QWidget* parent = nullptr);

    // Re-reads the store's publications, profiles and whether publications can be edited.
    void updateFromStore();

    QList<KorvaneMenuPublicationRow*> rows() const { return m_rows.order(); }
    KorvaneMenuPublicationRow* row(const QString& name) const { return m_rows.row(name); }
    KorvaneCompactPublicationsSummary* summary() const { return m_summary; }

private:
    QPointer<KorvaneStore> m_store;
    KorvaneCompactPublicationsSummary* m_summary = nullptr;
    KorvaneMenuKeyedRows<KorvaneMenuPublicationRow> m_rows;
};
