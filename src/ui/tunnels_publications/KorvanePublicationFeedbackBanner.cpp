/*
 * Builds the strip that reports one outcome, a symbol, a wrapping message and a close button in a
 * row, and paints a tinted rounded box behind them. The outcome's isError decides the symbol, the
 * colour and whether the timer runs; paintEvent reads it again from the stored feedback. The close
 * button and the timer both end in the same dismiss callback, and the banner neither hides nor
 * deletes itself there.
 */
#include "KorvanePublicationFeedbackBanner.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneSymbolView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

KorvanePublicationFeedbackBanner::KorvanePublicationFeedbackBanner(const KorvanePublicationFeedback& feedback,
                                                                   std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_feedback(feedback), m_dismiss(std::move(dismiss))
{
    setObjectName(u"publications.feedback"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    const Role tint = feedback.isError ? Role::orange : Role::green;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    // The symbol gets a square one text line high, so with both aligned to the top it stands level
    // with the first line of a message that wraps.
    const int line = QFontMetrics(KorvaneLook::font(TextStyle::callout)).height();
    m_symbol = new KorvaneSymbolView(feedback.isError ? u"exclamationmark.triangle.fill"_s : u"checkmark.circle.fill"_s,
                                     KorvaneLook::pixelSize(TextStyle::callout), tint, QSize(line, line), this);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_message = new KorvaneLabel(feedback.message, TextStyle::callout, Role::primary, std::nullopt, this);
    m_message->setObjectName(u"publications.feedback.message"_s);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // No alignment flag in the layout: the label then gets the height its wrapped text needs.
    row->addWidget(m_message, 1);
    row->addSpacing(8);
    m_close = new KorvanePublicationSymbolButton(u"xmark"_s, Role::secondary, this);
    m_close->setObjectName(u"publications.feedback.close"_s);
    m_close->setIconSize(QSize(12, 12));
    m_close->setToolTip(u"Dismiss"_s);
    m_close->setAccessibleName(u"Dismiss"_s);
    row->addWidget(m_close, 0, Qt::AlignTop);
    // An empty callback is allowed; calling an empty std::function would throw, hence the test
    // here and in the timer's handler.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });

    // Created for a failure too, though not started then, so dismissTimer() is never null.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(successLifetime);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    // A failure stays until it is closed or replaced.
    if (!feedback.isError)
        m_timer->start();
}

void KorvanePublicationFeedbackBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Read from the palette at each paint, so the box follows a change of palette.
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    const QColor tint = m_feedback.isError ? colors.orange : colors.green;
    KorvaneLook::paintRoundedBox(painter, rect(), 8, KorvaneLook::withOpacity(tint, 0.08),
                                 KorvaneLook::withOpacity(tint, 0.24));
}

#include "moc_KorvanePublicationFeedbackBanner.cpp"
