/*
 * Edits and shows the store's route diagnostic without keeping a copy of the target or run state.
 * Typing and the buttons call into the store; the store's change signals schedule m_update, whose
 * callback, updateFromStore(), reads the state back into the widgets. A change made elsewhere to
 * the same store therefore arrives by the same path as one made here.
 */
#include "KorvaneDiagnosticsContentView.h"

#include "KorvaneDiagnosticResultView.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneLabel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStore.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

KorvaneDiagnosticsContentView::KorvaneDiagnosticsContentView(KorvaneStore& store, std::optional<QString> title,
                                                             QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // It is the presence of a title that counts: an empty string would still add a label, and only
    // nullopt leaves the line out.
    if (title) {
        auto* titleLabel = new KorvaneLabel(*title, TextStyle::title2, Role::primary, QFont::DemiBold, this);
        titleLabel->setObjectName(u"diagnostics.title"_s);
        layout->addWidget(titleLabel);
    }
    auto* subtitle = new KorvaneLabel(
        u"Inspect which profile owns a hostname and whether it's reachable \u2014 DNS, ping, and an HTTP probe."_s,
        TextStyle::subheadline, Role::secondary, {}, this);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_target = new QLineEdit(this);
    m_target->setObjectName(u"diagnostics.target"_s);
    m_target->setAccessibleName(u"Target"_s);
    m_target->setPlaceholderText(targetPlaceholder());
    KorvaneLook::keepPlaceholderReadable(m_target);
    m_target->setFont(KorvaneLook::font(TextStyle::body));
    m_target->setClearButtonEnabled(false);
    // The filter sees key events before the field does, which is what lets eventFilter() keep
    // Return from it.
    m_target->installEventFilter(this);
    // textEdited is emitted for the user's edits but not for setText(), so updateFromStore() can
    // write the field without sending the text back to the store.
    connect(m_target, &QLineEdit::textEdited, this, [this](const QString& text) { m_store.setDiagnosticTarget(text); });
    row->addWidget(m_target, 1);

    m_run = new KorvaneProminentButton(QString(), this);
    m_run->setObjectName(u"diagnostics.run"_s);
    m_run->setLabel(u"Run"_s, u"play.fill"_s);
    connect(m_run, &QPushButton::clicked, this, [this] { m_store.diagnose(); });
    row->addWidget(m_run);

    m_clear = new KorvaneDiagnosticsButton(u"Clear"_s, u"xmark.circle"_s, this);
    m_clear->setObjectName(u"diagnostics.clear"_s);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_store.clearDiagnosticReport(); });
    row->addWidget(m_clear);
    layout->addLayout(row);

    m_failure = new KorvaneLabel(QString(), TextStyle::caption, Role::red, {}, this);
    m_failure->setObjectName(u"diagnostics.failure"_s);
    m_failure->setWordWrap(true);
    layout->addWidget(m_failure);

    m_result = new KorvaneDiagnosticResultView(std::nullopt, this);
    m_result->setObjectName(u"diagnostics.result"_s);
    layout->addWidget(m_result);

    // One callback serves all four signals because updateFromStore() reads the complete state,
    // whichever value changed.
    const auto update = [this] { m_update.schedule(); };
    connect(&m_store, &KorvaneStore::diagnosticTargetChanged, this, update);
    connect(&m_store, &KorvaneStore::isDiagnosingChanged, this, update);
    connect(&m_store, &KorvaneStore::pathReportChanged, this, update);
    connect(&m_store, &KorvaneStore::diagnosticFailureChanged, this, update);
    // Called directly because the store may already hold a target or report, for which no signal
    // will come.
    updateFromStore();
}

QString KorvaneDiagnosticsContentView::targetPlaceholder()
{
    return u"https://host.tailnet.ts.net"_s;
}

bool KorvaneDiagnosticsContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The field keeps Return to itself: it neither runs a diagnostic nor reaches a window's
    // default action (the panel's "Close").
    if (watched == m_target && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting ShortcutOverride claims the key from window shortcuts, and Qt then
            // delivers it as a KeyPress. The first returns false and goes on; the KeyPress returns
            // true and ends here, so the field never emits returnPressed. Key_Enter is the
            // keypad's key.
            event->accept();
            return event->type() == QEvent::KeyPress;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KorvaneDiagnosticsContentView::updateFromStore()
{
    // setText() moves the cursor to the end and drops the undo history, so it is skipped when the
    // texts agree; otherwise typing in the middle of the target would be disturbed.
    if (m_target->text() != m_store.diagnosticTarget())
        m_target->setText(m_store.diagnosticTarget());
    const bool running = m_store.isDiagnosing();
    m_run->setLabel(running ? u"Running"_s : u"Run"_s, u"play.fill"_s);
    m_run->setEnabled(!running);
    // Clear needs a report and no run in progress. The failure line below is likewise hidden
    // during a run, so an earlier failure does not stand beside "Running".
    m_clear->setEnabled(!running && m_store.pathReport().has_value());
    const std::optional<QString>& failure = m_store.diagnosticFailure();
    m_failure->setPlainText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value() && !running);
    m_result->setReport(m_store.pathReport());
}

#include "moc_KorvaneDiagnosticsContentView.cpp"
