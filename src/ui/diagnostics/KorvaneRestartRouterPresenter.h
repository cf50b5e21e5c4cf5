#pragma once

#include "KorvaneRouterRestartPrompt.h"

#include "KorvanePanel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>


class KorvaneRestartRouterModalView;
class KorvaneStore;

// Owns the restart-router panel, "Restart router", for the store's routerRestartPrompt. The
// application shows a panel for every prompt the store publishes and calls dismiss() when the
// prompt goes away. At most one restart panel is open.
//
// Every way out withdraws the prompt the panel shows, by its id ("Next Restart", the restart
// itself, closing the window); a newer prompt that replaced it in the store stays, so a panel
// that closes late leaves the newest prompt shown and held by the store. The store is held
// weakly: once it is gone, closing the panel changes nothing. Main thread.
class KorvaneRestartRouterPresenter : public QObject {
    Q_OBJECT

public:
    explicit KorvaneRestartRouterPresenter(QObject* parent = nullptr);
    // Closes the panel without withdrawing its prompt.
    ~KorvaneRestartRouterPresenter() override;

    // Shows `prompt`: brings its panel forward when that prompt is already shown, else closes the
    // open panel and shows a new one.
    void present(KorvaneStore& store, const KorvaneRouterRestartPrompt& prompt);
    // Closes the open panel, if any, and forgets it.
    void dismiss();

    KorvanePanel* panel() const { return m_panel.data(); }
    KorvaneRestartRouterModalView* content() const;
    std::optional<QUuid> shownPromptID() const;

    static QString panelTitle();

private:
    QPointer<KorvanePanel> m_panel;
    QUuid m_promptID;
};
