#pragma once

#include "KorvaneGlassPanel.h"
#include "KorvaneTunnel.h"

#include <QAbstractButton>
#include <QPushButton>

class KorvaneClampedLabel;
class KorvaneLabel;
class KorvaneRuntimeStateIndicator;
class KorvaneSwitch;
class QVariantAnimation;

// A borderless button that shows one symbol in the secondary colour (dimmed while disabled) and
// can spin it clockwise, a full turn every 0.7 s, for as long as spinning is on.
class KorvaneTunnelRowSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    KorvaneTunnelRowSymbolButton(const QString& symbol, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSpinning(bool spinning);
    bool isSpinning() const;
    // The symbol's rotation right now, in degrees.
    qreal angle() const { return m_angle; }

    QSize sizeHint() const override { return {24, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int turnMilliseconds = 700;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_angle = 0;
    QVariantAnimation* m_spin = nullptr;
};

// One tunnel on the tunnels page: its state mark, its title (display name, else name) with an
// "SSH" badge for bastion tunnels, the route below it (both wrap where the row is narrow), its last error in orange, the live
// connection count, the local endpoint as a copy button, and the retry, start/stop, edit and
// delete controls. It holds no tunnel state: it shows the record it is given (setTunnel()) and
// hands every request to its owner through the signals. The switch follows the record, not the
// click: it moves when the owner gives it a record with the new state.
//
// The only state of its own is the retry spin: pressing retry disables the button and spins
// its arrow for exactly 1.2 s, however long the restart takes.
class KorvaneTunnelRow : public KorvaneGlassPanel {
    Q_OBJECT

public:
    explicit KorvaneTunnelRow(const KorvaneTunnel& tunnel, QWidget* parent = nullptr);

    void setTunnel(const KorvaneTunnel& tunnel);
    const KorvaneTunnel& tunnel() const { return m_tunnel; }

    // What the row shows for a tunnel.
    static QString title(const KorvaneTunnel& tunnel);
    // "1 conn", "5 conns"; empty when no count is shown.
    static QString connectionCount(const KorvaneTunnel& tunnel);
    static bool showsRetry(const KorvaneTunnel& tunnel);

    bool isRetrying() const { return m_isRetrying; }
    static constexpr int retrySpinMilliseconds = 1200;

    KorvaneRuntimeStateIndicator* stateIndicator() const { return m_indicator; }
    KorvaneLabel* titleLabel() const { return m_title; }
    QWidget* sshBadge() const { return m_badge; }
    KorvaneClampedLabel* subtitleLabel() const { return m_subtitle; }
    KorvaneClampedLabel* errorLabel() const { return m_error; }
    KorvaneLabel* countLabel() const { return m_count; }
    QPushButton* endpointButton() const { return m_endpoint; }
    KorvaneTunnelRowSymbolButton* retryButton() const { return m_retry; }
    KorvaneSwitch* toggle() const { return m_switch; }
    KorvaneTunnelRowSymbolButton* editButton() const { return m_edit; }
    KorvaneTunnelRowSymbolButton* deleteButton() const { return m_delete; }

    // The retry button's action: spin, ask for the restart, stop spinning 1.2 s later.
    void retry();
    // The endpoint button's action: the local endpoint goes to the clipboard as plain text.
    void copyEndpoint();

signals:
    // Start (true) or stop (false) the tunnel.
    void toggleRequested(bool enabled);
    void retryRequested();
    void editRequested();
    void deleteRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();
    void applyEndpointIcon();

    KorvaneTunnel m_tunnel;
    bool m_isRetrying = false;

    KorvaneRuntimeStateIndicator* m_indicator = nullptr;
    KorvaneLabel* m_title = nullptr;
    QWidget* m_badge = nullptr;
    KorvaneClampedLabel* m_subtitle = nullptr;
    KorvaneClampedLabel* m_error = nullptr;
    KorvaneLabel* m_count = nullptr;
    QPushButton* m_endpoint = nullptr;
    KorvaneTunnelRowSymbolButton* m_retry = nullptr;
    KorvaneSwitch* m_switch = nullptr;
    KorvaneTunnelRowSymbolButton* m_edit = nullptr;
    KorvaneTunnelRowSymbolButton* m_delete = nullptr;
};
