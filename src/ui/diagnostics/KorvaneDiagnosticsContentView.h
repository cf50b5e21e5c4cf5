#pragma once

#include "KorvaneCoalescedUpdate.h"

#include <QWidget>

#include <optional>

class KorvaneDiagnosticResultView;
class KorvaneDiagnosticsButton;
class KorvaneLabel;
class KorvaneProminentButton;
class KorvaneStore;
class QLineEdit;

// The route diagnostic: the target field, "Run" and "Clear", the sentence of a run that failed,
// and the report card. Everything it shows is the store's (the target, the running flag, the
// report, the failure), so the Diagnostics page and the diagnostics panel always agree.
//
// Return in the target field starts nothing; only "Run" runs.
//
// objectNames: "diagnostics.title", "diagnostics.target", "diagnostics.run", "diagnostics.clear",
// "diagnostics.failure", "diagnostics.result".
class KorvaneDiagnosticsContentView final : public QWidget {
    Q_OBJECT

public:
    // No title: the title line is left out.
    KorvaneDiagnosticsContentView(KorvaneStore& store, std::optional<QString> title, QWidget* parent = nullptr);

    QLineEdit* targetField() const { return m_target; }
    KorvaneProminentButton* runButton() const { return m_run; }
    KorvaneDiagnosticsButton* clearButton() const { return m_clear; }
    KorvaneLabel* failureLine() const { return m_failure; }
    KorvaneDiagnosticResultView* resultView() const { return m_result; }

    // The example target shown in the empty field.
    static QString targetPlaceholder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateFromStore();

    KorvaneStore& m_store;
    QLineEdit* m_target = nullptr;
    KorvaneProminentButton* m_run = nullptr;
    KorvaneDiagnosticsButton* m_clear = nullptr;
    KorvaneLabel* m_failure = nullptr;
    KorvaneDiagnosticResultView* m_result = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
