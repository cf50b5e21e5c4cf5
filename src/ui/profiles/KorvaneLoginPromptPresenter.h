#pragma once

#include "KorvaneLoginPrompt.h"

#include "KorvanePanel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class KorvaneLoginApprovalContent;

class KorvaneStore;

// Owns the login panel: the approval card for the store's loginPrompt in a floating panel,
// "Login to isolated tailnet". The application shows a panel for every prompt the store
// publishes and calls dismiss() when the prompt goes away. At most one login panel is open.
//
// Every way out of the panel withdraws the prompt it shows, by its id: "Open Login Page" (once
// the checked opener has handed the URL to a browser; when none took it, the panel stays with its
// copyable link), "Cancel", Escape and closing the window. A newer
// prompt that replaced it in the store is never withdrawn, so a panel that closes late leaves the
// newest prompt shown and held by the store. The store is held weakly: once it is gone, the
// panel still opens the URL and does nothing else. Main thread.
class KorvaneLoginPromptPresenter : public QObject {
    Q_OBJECT

public:
    explicit KorvaneLoginPromptPresenter(QObject* parent = nullptr);
    // Closes the panel without withdrawing its prompt.
    ~KorvaneLoginPromptPresenter() override;

    // Shows `prompt`: brings its panel forward when that prompt is already shown, else closes the
    // open panel and shows a new one.
    void present(KorvaneStore& store, const KorvaneLoginPrompt& prompt);
    // Closes the open panel, if any, and forgets it.
    void dismiss();

    // The open panel and the id of the prompt it shows; none when no panel is open.
    KorvanePanel* panel() const { return m_panel.data(); }
    KorvaneLoginApprovalContent* content() const;
    std::optional<QUuid> shownPromptID() const;

    static QString panelTitle();

private:
    QPointer<KorvanePanel> m_panel;
    QUuid m_promptID;
};
