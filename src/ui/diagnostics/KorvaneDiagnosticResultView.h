#pragma once

#include "KorvanePathReport.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class KorvaneClampedLabel;
class KorvaneDiagnosticsPlaceholder;
class KorvaneLabel;
class KorvaneSymbolView;
class QVBoxLayout;

// The route report card: a verdict header (icon, title and the report's one-line verdict) above
// the report's label/value rows, or the "No Report" placeholder while there is no report. Holds
// nothing but the report it shows.
//
// objectNames: "diagnostics.result.icon", "diagnostics.result.title", "diagnostics.result.verdict",
// "diagnostics.result.placeholder", "diagnostics.result.rows", rows "diagnostics.row:<label>".
class KorvaneDiagnosticResultView final : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };

    explicit KorvaneDiagnosticResultView(const std::optional<KorvanePathReport>& report = std::nullopt,
                                         QWidget* parent = nullptr);

    void setReport(const std::optional<KorvanePathReport>& report);
    const std::optional<KorvanePathReport>& report() const { return m_report; }

    // The rows of a report, in order; rows that do not apply are left out.
    static QList<Row> rows(const KorvanePathReport& report);
    static QString title(const std::optional<KorvanePathReport>& report);
    static QString verdict(const std::optional<KorvanePathReport>& report);

private:
    void rebuild();

    std::optional<KorvanePathReport> m_report;
    bool m_built = false;
    KorvaneSymbolView* m_icon = nullptr;
    KorvaneLabel* m_title = nullptr;
    KorvaneClampedLabel* m_verdict = nullptr;
    KorvaneDiagnosticsPlaceholder* m_placeholder = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
};
