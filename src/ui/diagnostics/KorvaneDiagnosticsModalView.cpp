/*
 * Frames the route diagnostic with a fixed header and footer and adds copying and closing. The
 * diagnostic in the middle talks to the store by itself; this view follows the store only to know
 * whether there is a report to copy. The Close button and Escape both end in close(), which uses
 * the owner's action if one was given. Each showing puts the keyboard in the target field.
 */
#include "KorvaneDiagnosticsModalView.h"

#include "KorvaneDiagnosticsContentView.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneDialogKeys.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

KorvaneDiagnosticsModalView::KorvaneDiagnosticsModalView(KorvaneStore& store, std::function<void()> closeAction,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_closeAction(std::move(closeAction))
{
    setObjectName(u"diagnosticsPanel"_s);
    // Narrower where the screen is: the diagnostic is laid out in the width there is.
    setMaximumSize(panelSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 14);
    header->addSpacing(72);
    auto* title = new KorvaneLabel(u"Diagnose route"_s, TextStyle::headline, Role::primary, {}, this);
    title->setObjectName(u"diagnosticsPanel.title"_s);
    header->addWidget(title);
    header->addStretch(1);
    header->addSpacing(72);
    layout->addLayout(header);
    layout->addWidget(new KorvaneDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"diagnosticsPanel.scroll"_s);
    // Keeps the scroll area itself from taking the focus, by click or by Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The column follows the width of the viewport, so the wrapped labels reflow. With the
    // horizontal bar off, content that cannot shrink far enough would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(28, 28, 28, 28);
    // No title is passed because the header above already carries one.
    m_content = new KorvaneDiagnosticsContentView(store, std::nullopt, column);
    columnLayout->addWidget(m_content);
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    korvaneDiagnosticsClearScrollBackground(scroll);
    layout->addWidget(scroll, 1);
    layout->addWidget(new KorvaneDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    m_copy = new KorvaneDiagnosticsButton(u"Copy Report"_s, u"doc.on.doc"_s, this);
    m_copy->setObjectName(u"diagnosticsPanel.copy"_s);
    connect(m_copy, &QPushButton::clicked, this, [this] { copyReport(); });
    footer->addWidget(m_copy);
    footer->addStretch(1);
    m_close = new KorvaneProminentButton(u"Close"_s, this);
    m_close->setObjectName(u"diagnosticsPanel.close"_s);
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    footer->addWidget(m_close);
    layout->addLayout(footer);

    // Return presses "Close" wherever the focus is, but in the target field, which keeps it.
    korvaneBindDialogKeys(this, nullptr, m_close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context makes Escape work from any focused widget in the window, not just from this
    // view's children.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close(); });

    connect(&m_store, &KorvaneStore::pathReportChanged, this, [this] { m_update.schedule(); });
    // Sets the copy button for a report that was in the store before this view was built.
    updateFromStore();
}

void KorvaneDiagnosticsModalView::copyReport()
{
    const std::optional<KorvanePathReport>& report = m_store.pathReport();
    // Checked here as well as through the button's state, since that state is updated through
    // m_update and the report is dereferenced below.
    if (!report)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(report->copyText());
}

void KorvaneDiagnosticsModalView::close()
{
    // The action may end the window this view is in, so nothing of the view is used after the
    // call.
    if (m_closeAction) {
        m_closeAction();
        return;
    }
    // Closes the top-level window around the view; a view without a parent is its own window and
    // closes itself.
    if (QWidget* top = window())
        top->close();
}

void KorvaneDiagnosticsModalView::updateFromStore()
{
    m_copy->setEnabled(m_store.pathReport().has_value());
}

void KorvaneDiagnosticsModalView::focusTargetField()
{
    korvaneGiveKeyboard(m_content->targetField(), Qt::ActiveWindowFocusReason, KorvaneKeyboardMove::intoView);
}

void KorvaneDiagnosticsModalView::showEvent(QShowEvent* event)
{
    // Qt also sends this event when a minimised window is restored, so the focus goes back to the
    // target field then too.
    QWidget::showEvent(event);
    focusTargetField();
}

void KorvaneDiagnosticsModalView::paintEvent(QPaintEvent*)
{
    korvaneDiagnosticsPaintWindowBackground(this);
}

#include "moc_KorvaneDiagnosticsModalView.cpp"
