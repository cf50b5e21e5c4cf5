#pragma once

#include "KorvaneCoalescedUpdate.h"

#include <QPointer>
#include <QWidget>

class KorvaneLabel;
class KorvaneServiceState;
class KorvaneStore;
class KorvaneProminentButton;

// The red notice that the local service is not running, drawn from the store: the heading
// "Korvane service stopped" ("Korvane service error" when the service answered with something
// Korvane could not read), the service's error sentence (or a fixed sentence when it has none),
// and one button that runs the status action (restart or refresh). While the store refreshes or
// restarts, the button reads "Restarting…" and is disabled. Red at 10 % behind,
// outlined in red at 25 %, radius 10. Whether it is shown at all is its owner's choice.
class KorvaneServiceErrorBanner : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneServiceErrorBanner(KorvaneStore* store, QWidget* parent = nullptr);

    // The heading and the message the banner shows for the store's current state.
    static QString heading(const KorvaneServiceState& state);
    static QString message(const KorvaneStore& store);

    KorvaneLabel* headingLabel() const { return m_heading; }
    KorvaneLabel* messageLabel() const { return m_message; }
    KorvaneProminentButton* button() const { return m_button; }

    // What a click runs: starts the status action and returns at once.
    void fix();
    // Re-reads the store now (the banner also follows the store on its own, a turn later).
    void updateFromStore();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleUpdate();

    QPointer<KorvaneStore> m_store;
    KorvaneLabel* m_heading = nullptr;
    KorvaneLabel* m_message = nullptr;
    KorvaneProminentButton* m_button = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
