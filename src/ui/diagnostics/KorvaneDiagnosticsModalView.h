#pragma once

#include "KorvaneCoalescedUpdate.h"

#include <QWidget>

#include <functional>

class KorvaneDiagnosticsButton;
class KorvaneDiagnosticsContentView;
class KorvaneProminentButton;
class KorvaneStore;
class QScrollArea;

// The content of the "Diagnose route" panel: a header, the route diagnostic without its title in
// a scrolling area, and a footer with "Copy Report" and "Close". Escape closes, like "Close";
// Return in the target field does not. Typing goes to the target field when the panel opens.
// It is panelSize where the screen has room; on a narrower screen it is laid out in the width
// there is, and on a shorter one the diagnostic scrolls between the header and the footer.
//
// objectNames: "diagnosticsPanel.copy", "diagnosticsPanel.close", "diagnosticsPanel.scroll".
class KorvaneDiagnosticsModalView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize panelSize{860, 600};

    // `closeAction` runs for "Close" and Escape; none closes the window this view is in.
    KorvaneDiagnosticsModalView(KorvaneStore& store, std::function<void()> closeAction = {}, QWidget* parent = nullptr);

    KorvaneDiagnosticsContentView* content() const { return m_content; }
    KorvaneDiagnosticsButton* copyButton() const { return m_copy; }
    KorvaneProminentButton* closeButton() const { return m_close; }

    QSize sizeHint() const override { return panelSize; }

    // Puts the keyboard focus in the target field (where the window is active, else once it
    // becomes active). Done each time the view is shown; its presenter also does it when it
    // brings an open panel forward.
    void focusTargetField();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void copyReport();
    void close();
    void updateFromStore();

    KorvaneStore& m_store;
    std::function<void()> m_closeAction;
    KorvaneDiagnosticsContentView* m_content = nullptr;
    KorvaneDiagnosticsButton* m_copy = nullptr;
    KorvaneProminentButton* m_close = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
