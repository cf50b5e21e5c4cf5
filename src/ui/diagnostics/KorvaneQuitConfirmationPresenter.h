#pragma once

#include "KorvanePanel.h"

#include <QObject>
#include <QPointer>

#include <functional>


class KorvaneQuitConfirmationModalView;
class KorvaneStore;

// Owns the quit confirmation panel, "Quit Korvane". At most one is open: every present() closes
// the open one and shows a new one, so the latest caller's confirm action is the one that runs.
// "Cancel", Escape and the window's close button only close the panel; "Quit Korvane" (Return)
// runs the caller's confirm action, which closes the panel and quits. Main thread.
class KorvaneQuitConfirmationPresenter : public QObject {
    Q_OBJECT

public:
    explicit KorvaneQuitConfirmationPresenter(QObject* parent = nullptr);
    ~KorvaneQuitConfirmationPresenter() override;

    void present(KorvaneStore& store, std::function<void()> confirm);
    // Closes the open panel, if any, and forgets it.
    void dismiss();
    // Whether a panel is open.
    bool isShown() const { return m_panel != nullptr; }
    // Makes the open panel, if any, show that its confirmed quit waits for changes being saved,
    // and brings it forward.
    void showSavingChanges();

    KorvanePanel* panel() const { return m_panel.data(); }
    KorvaneQuitConfirmationModalView* content() const;

    static QString panelTitle();

private:
    QPointer<KorvanePanel> m_panel;
};
