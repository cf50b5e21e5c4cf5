#pragma once

#include "KorvanePanel.h"

#include <QObject>
#include <QPointer>

class KorvaneStore;

// Owns the one "Diagnose route" panel: a floating 860 × 600 panel over the route diagnostic.
// Presenting while the panel is open centres it again and brings it forward; it is the same
// panel, with the store it was built with. Closing it ends it; the store keeps the target and
// the report for the next one. Main thread.
class KorvaneDiagnosticsPresenter final : public QObject {
    Q_OBJECT

public:
    explicit KorvaneDiagnosticsPresenter(QObject* parent = nullptr);
    // Closes the panel that is open.
    ~KorvaneDiagnosticsPresenter() override;

    void present(KorvaneStore& store);
    // Closes the panel that is open, if any.
    void dismiss();

    // The open panel; none when closed.
    KorvanePanel* panel() const { return m_panel; }

private:
    QPointer<KorvanePanel> m_panel;
};
