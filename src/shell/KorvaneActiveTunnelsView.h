#pragma once

#include "KorvaneMenuTable.h"
#include "KorvaneTunnel.h"
#include "KorvaneTunnelOverview.h"

#include <QPointer>

#include <functional>
#include <optional>

class KorvaneLabel;
class KorvaneRuntimeStateIndicator;
class KorvaneStore;
class KorvaneSwitch;

// The column grid of the popover's tunnel table.
namespace KorvaneTunnelColumns {
inline constexpr int tunnel = 205;
inline constexpr int target = 165;
inline constexpr int mode = 70;
inline constexpr int endpoint = 150;
inline constexpr int on = 76;
// In a narrow popover: the tunnel, its endpoint and its switch.
inline constexpr int narrowTunnel = 180;
QList<KorvaneMenuTable::Column> columns();
} // namespace KorvaneTunnelColumns

// "TUNNEL", "TARGET", "MODE", "ENDPOINT" and "ON" over the tunnel columns.
class KorvaneTunnelsHeaderRow : public KorvaneMenuTableCaptionRow {
    Q_OBJECT

public:
    explicit KorvaneTunnelsHeaderRow(QWidget* parent = nullptr);
};

// One tunnel of the popover's table: state indicator and title in the row's accent, target (its
// tool tip the subtitle, "target via user@bastion" for an SSH tunnel), mode as the service says
// it, the local endpoint as a copy button, and the retry button (only for an enabled tunnel in
// error) beside the on/off switch. The switch shows the record and only asks through onToggle;
// the retry arrow spins for 1.2 s after each press, whatever the restart takes.
class KorvaneMenuTunnelRow : public KorvaneMenuTableRow {
    Q_OBJECT

public:
    static constexpr int retryMilliseconds = 1200;

    KorvaneMenuTunnelRow(const KorvaneTunnel& tunnel, KorvaneLook::Tint accent, std::function<void(bool)> onToggle,
                         std::function<void()> onRetry, QWidget* parent = nullptr);

    void setTunnel(const KorvaneTunnel& tunnel, KorvaneLook::Tint accent);
    const KorvaneTunnel& tunnel() const { return m_tunnel; }

    // The title: the display name when it is not empty (untrimmed), else the name.
    static QString title(const KorvaneTunnel& tunnel);
    // An enabled tunnel in state "error" or with a last error (untrimmed) offers a retry.
    static bool offersRetry(const KorvaneTunnel& tunnel);

    void copyEndpoint();
    void retry();
    bool justCopied() const;
    bool isRetrying() const { return m_isRetrying; }

    KorvaneRuntimeStateIndicator* indicator() const { return m_indicator; }
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneLabel* targetLabel() const { return m_target; }
    KorvaneLabel* modeLabel() const { return m_mode; }
    KorvaneMenuCopyButton* endpointButton() const { return m_endpoint; }
    KorvaneMenuRetryButton* retryButton() const { return m_retry; }
    KorvaneSwitch* enabledSwitch() const { return m_switch; }

private:
    void setRetrying(bool retrying);

    KorvaneTunnel m_tunnel;
    // The accent the row is drawn in; none before the first setTunnel().
    std::optional<KorvaneLook::Tint> m_accent;
    std::function<void(bool)> m_onToggle;
    std::function<void()> m_onRetry;
    bool m_isRetrying = false;
    KorvaneRuntimeStateIndicator* m_indicator = nullptr;
    KorvaneLabel* m_title = nullptr;
    KorvaneLabel* m_target = nullptr;
    KorvaneLabel* m_mode = nullptr;
    KorvaneMenuCopyButton* m_endpoint = nullptr;
    KorvaneMenuRetryButton* m_retry = nullptr;
    KorvaneSwitch* m_switch = nullptr;
};

// The tunnels section's form from seven tunnels on: "9 tunnels", "7 enabled · 2 off" and, when
// some enabled tunnel fails, "2 need attention", beside "Manage Tunnels…".
class KorvaneCompactTunnelsSummary : public KorvaneMenuSummaryPanel {
    Q_OBJECT

public:
    explicit KorvaneCompactTunnelsSummary(QWidget* parent = nullptr);
    void setOverview(const KorvaneTunnelOverview& overview);
};

// The popover's tunnels section: nothing without tunnels, a table of one row per tunnel in the
// service's order up to six, the compact summary from seven on. Rows are kept per tunnel name
// while the table shows, so a "Copied" mark or a spinning arrow survives a refresh. Starts,
// stops and restarts go to the store, each in a task of its own.
class KorvaneActiveTunnelsView : public KorvaneMenuSection {
    Q_OBJECT

public:
    KorvaneActiveTunnelsView(KorvaneStore* store, std::function<void()> manageTunnels, QWidget* parent = nullptr);

    // Re-reads the store's tunnels and profiles.
    void updateFromStore();

    // The rows in their order on screen (none unless the table shows).
    QList<KorvaneMenuTunnelRow*> rows() const { return m_rows.order(); }
    KorvaneMenuTunnelRow* row(const QString& name) const { return m_rows.row(name); }
    KorvaneCompactTunnelsSummary* summary() const { return m_summary; }

private:
    QPointer<KorvaneStore> m_store;
    KorvaneCompactTunnelsSummary* m_summary = nullptr;
    KorvaneMenuKeyedRows<KorvaneMenuTunnelRow> m_rows;
};
