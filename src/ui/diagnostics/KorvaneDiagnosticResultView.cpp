/*
 * Shows one optional path report as a card. The constructor builds the fixed widgets once, and
 * rebuild() then fills them from m_report; a later report comes in through setReport(), which does
 * nothing when it equals the one shown. The title, verdict and row texts come from static
 * functions that depend on the report alone, so they can be had without a widget. With no report
 * the placeholder takes the place of the rows.
 */
#include "KorvaneDiagnosticResultView.h"

#include "KorvaneClampedLabel.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneGlassPanel.h"
#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneReportRow.h"
#include "KorvaneSymbolView.h"
#include "KorvaneText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

QString diagnosticResultOrElse(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

// A known route type wins over the matched flag: "suffix" reads "DNS suffix" even where
// routeMatched is false. The flag decides between "Matched" and "n/a" for other types, the empty
// one included.
QString diagnosticResultRoute(const KorvanePathReport& report)
{
    if (report.routeType == u"ip_route")
        return u"Explicit IP route"_s;
    if (report.routeType == u"suffix")
        return u"DNS suffix"_s;
    return report.routeMatched ? u"Matched"_s : u"n/a"_s;
}

} // namespace

KorvaneDiagnosticResultView::KorvaneDiagnosticResultView(const std::optional<KorvanePathReport>& report, QWidget* parent)
    : QWidget(parent)
    , m_report(report)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* card = new QWidget;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(card);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(12);
    m_icon = new KorvaneSymbolView(u"doc.text.magnifyingglass"_s, 28, Role::secondary, QSize(36, 36), header);
    m_icon->setObjectName(u"diagnostics.result.icon"_s);
    headerLayout->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new KorvaneLabel(QString(), TextStyle::headline, Role::primary, {}, header);
    m_title->setObjectName(u"diagnostics.result.title"_s);
    texts->addWidget(m_title);
    // At most two lines of the verdict; the tooltip holds the whole text.
    m_verdict = new KorvaneClampedLabel(TextStyle::subheadline, Role::secondary, 2, header);
    m_verdict->setObjectName(u"diagnostics.result.verdict"_s);
    texts->addWidget(m_verdict);
    headerLayout->addLayout(texts, 1);
    layout->addWidget(header);
    layout->addWidget(new KorvaneDivider(card));

    m_placeholder = new KorvaneDiagnosticsPlaceholder(u"No Report"_s, u"doc.text.magnifyingglass"_s, card);
    m_placeholder->setObjectName(u"diagnostics.result.placeholder"_s);
    m_placeholder->setMinimumHeight(160);
    layout->addWidget(m_placeholder, 1);

    m_rows = new QWidget(card);
    m_rows->setObjectName(u"diagnostics.result.rows"_s);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 4, 0, 4);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_rows);

    auto* panel = new KorvaneGlassPanel(10, QColor(), false, card, this);
    panel->setMinimumHeight(230);
    outer->addWidget(panel);

    // Comes last because rebuild() uses the icon, labels, placeholder and row layout created above
    // without checking them for null.
    rebuild();
}

void KorvaneDiagnosticResultView::setReport(const std::optional<KorvanePathReport>& report)
{
    // An equal report keeps the present row widgets instead of deleting and recreating them.
    if (m_built && m_report == report)
        return;
    m_report = report;
    rebuild();
}

QString KorvaneDiagnosticResultView::title(const std::optional<KorvanePathReport>& report)
{
    if (!report)
        return u"No report"_s;
    // Tested before the match, so a report that matched a route on a profile that is down is
    // titled "Profile not connected", not "Route successful".
    if (report->profileDown())
        return u"Profile not connected"_s;
    return report->routeMatched ? u"Route successful"_s : u"Route denied"_s;
}

QString KorvaneDiagnosticResultView::verdict(const std::optional<KorvanePathReport>& report)
{
    if (!report)
        return u"Run a diagnostic to inspect route ownership."_s;
    return report->summaryFallback();
}

QList<KorvaneDiagnosticResultView::Row> KorvaneDiagnosticResultView::rows(const KorvanePathReport& report)
{
    // The order of the appends is the order on screen. Target, Host, Profile, Route, Suffix and
    // UDP are added unconditionally, so even a report with nothing else filled in gives six rows.
    QList<Row> rows;
    rows.append({u"Target"_s, report.target});
    rows.append({u"Host"_s, diagnosticResultOrElse(report.host, report.target)});
    rows.append({u"Profile"_s, diagnosticResultOrElse(KorvaneText::shownName(report.profile), u"n/a"_s)});
    if (!report.profileBackend.isEmpty()) {
        QString backend = report.profileBackend;
        // The state only extends the backend's name: "abc" with the state "Running" reads "abc -
        // Running". A state without a backend name gives no row.
        if (report.status && !report.status->backendState.isEmpty())
            backend += u" - "_s + report.status->backendState;
        rows.append({u"Backend"_s, backend});
    }
    rows.append({u"Route"_s, diagnosticResultRoute(report)});
    rows.append({u"Suffix"_s, diagnosticResultOrElse(report.ruleSuffix, u"n/a"_s)});
    if (!report.ipRoute.isEmpty())
        rows.append({u"IP Route"_s, report.ipRoute});
    if (report.status && report.status->selfNode) {
        const KorvanePathSelfNode& node = *report.status->selfNode;
        // The DNS name is preferred to the host name. With "box" the row reads "box (online)";
        // with both names empty it is the bare state, without brackets.
        const QString name = diagnosticResultOrElse(node.dnsName, node.hostName);
        // Online needs both flags: a node marked online under a status that is not ok still reads
        // "not ready".
        const QString state = report.status->ok && node.online ? u"online"_s : u"not ready"_s;
        rows.append({u"Node"_s, name.isEmpty() ? state : name + u" ("_s + state + u')'});
        if (!node.tailscaleIPs.isEmpty())
            rows.append({u"Tail IPs"_s, node.tailscaleIPs.join(u", "_s)});
    }
    if (report.dns)
        rows.append({u"DNS"_s, report.dns->diagnosticSummary()});
    if (report.http)
        rows.append({u"HTTP"_s, report.http->diagnosticSummary()});
    if (report.ping)
        rows.append({u"Ping"_s, report.ping->diagnosticSummary()});
    if (report.netcheck) {
        // A netcheck that is ok hides any error text; one that failed without a text reads
        // "Unavailable", so the value is not left blank.
        const QString value = report.netcheck->ok ? u"OK"_s : diagnosticResultOrElse(report.netcheck->error, u"Unavailable"_s);
        rows.append({u"Netcheck"_s, value});
    }
    if (!report.profileHTTPProxy.isEmpty())
        rows.append({u"HTTP Proxy"_s, report.profileHTTPProxy});
    if (!report.profileSOCKS5Proxy.isEmpty())
        rows.append({u"SOCKS5"_s, report.profileSOCKS5Proxy});
    if (!report.routerHTTPProxy.isEmpty())
        rows.append({u"Router"_s, report.routerHTTPProxy});
    // Port 0 stands for no fixed port and is shown as a sentence; a port such as 5000 is shown as
    // its number.
    rows.append({u"UDP"_s, report.profileUDPPort == 0
                               ? u"Auto - configure a fixed port for stable peer-to-peer discovery."_s
                               : QString::number(report.profileUDPPort)});
    if (!report.recommendations.isEmpty())
        rows.append({u"Notes"_s, report.recommendations.join(u' ')});
    return rows;
}

void KorvaneDiagnosticResultView::rebuild()
{
    m_built = true;
    // Usable is tested first, then profile down. The neutral look is shared by a missing report
    // and by one that is neither usable nor down, so the icon alone does not tell these apart.
    if (m_report && m_report->routeUsable()) {
        m_icon->setSymbol(u"checkmark.circle.fill"_s);
        m_icon->setTint(Role::green);
    } else if (m_report && m_report->profileDown()) {
        m_icon->setSymbol(u"exclamationmark.triangle.fill"_s);
        m_icon->setTint(Role::orange);
    } else {
        m_icon->setSymbol(u"doc.text.magnifyingglass"_s);
        m_icon->setTint(Role::secondary);
    }
    m_title->setPlainText(title(m_report));
    m_verdict->setFullText(verdict(m_report));

    // takeAt() only detaches an item, so the widget and its layout item are deleted separately.
    // Index 0 is right each time because the remaining items move up; an empty layout returns null
    // and ends the loop. The deletion is immediate, so rebuild() must not be called from a row's
    // own event handling.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_report) {
        for (const Row& row : rows(*m_report)) {
            auto* line = new KorvaneReportRow(row.label, row.value, m_rows);
            // The object name is built from the label, so changing a label in rows() also changes
            // the name the row is found by.
            line->setObjectName(u"diagnostics.row:"_s + row.label);
            m_rowsLayout->addWidget(line);
        }
    }
    m_placeholder->setVisible(!m_report);
    m_rows->setVisible(m_report.has_value());
}

#include "moc_KorvaneDiagnosticResultView.cpp"
