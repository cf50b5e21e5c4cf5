/*
 * Builds the card that asks the user to approve a device login and hands the decision back through
 * two callbacks. The constructor stacks the header, the details box, the URL row, the warning and
 * the buttons, and takes their wording from static text helpers that read the prompt. The prompt
 * is fixed at construction, so the texts are not refreshed later. canOpen() decides whether the
 * login page may be opened, while copying the address works either way. The card does not close
 * itself: that is left to the owner's callbacks.
 */
#include "KorvaneLoginApprovalContent.h"

#include "KorvaneDialogKeys.h"
#include "KorvaneDivider.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneText.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

constexpr int loginApprovalPadding = 22;
constexpr int loginApprovalInfoLabelWidth = 78;
// The box gets this fixed height because its layout has no vertical margins of its own.
constexpr int loginApprovalURLFieldHeight = 26;

// A rounded box filled with the text-background colour, for the details and the URL field.
class LoginApprovalBox : public QWidget {
public:
    LoginApprovalBox(qreal radius, bool outlined, QWidget* parent)
        : QWidget(parent), m_radius(radius), m_outlined(outlined)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill comes from the palette at paint time, so the box follows a change of look
        // without being rebuilt, unlike the copy icon.
        const QColor fill = palette().color(QPalette::Base);
        const QColor stroke = m_outlined ? KorvaneLook::withOpacity(KorvaneLook::colors(palette()).primary, 0.08)
                                         : QColor(Qt::transparent);
        KorvaneLook::paintRoundedBox(painter, rect(), m_radius, fill, stroke);
    }

private:
    qreal m_radius;
    bool m_outlined;
};

} // namespace

KorvaneLoginApprovalContent::KorvaneLoginApprovalContent(KorvaneLoginPrompt prompt,
                                                         std::function<void()> onOpenBrowser,
                                                         std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , m_prompt(std::move(prompt))
    , m_onOpenBrowser(std::move(onOpenBrowser))
    , m_onCancel(std::move(onCancel))
{
    setObjectName(u"loginApproval"_s);
    // The width is fixed and the height follows from it: the subtitle wraps at cardWidth less 2 *
    // 22 = 44 of padding, and sizeHint() asks the layout for the height at this same width.
    setFixedWidth(cardWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(loginApprovalPadding, loginApprovalPadding, loginApprovalPadding, loginApprovalPadding);
    layout->setSpacing(16);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = new KorvaneLabel(u"Approve this device"_s, TextStyle::modalTitle, Role::primary, {}, this);
    title->setObjectName(u"loginApproval.title"_s);
    header->addWidget(title);
    auto* subtitle = new KorvaneLabel(headerText(m_prompt), TextStyle::modalBody, Role::secondary, {}, this);
    subtitle->setObjectName(u"loginApproval.subtitle"_s);
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    layout->addLayout(header);

    layout->addWidget(buildDetails());
    layout->addWidget(buildURLBlock());

    // Warning.
    auto* warning = new QHBoxLayout;
    warning->setSpacing(6);
    warning->addWidget(new KorvaneSymbolView(u"exclamationmark.triangle.fill"_s,
                                             KorvaneLook::pixelSize(TextStyle::modalLabel), Role::orange,
                                             QSize(14, 14), this));
    auto* warningText =
        new KorvaneLabel(u"Approve only in the correct tailnet."_s, TextStyle::modalLabel, Role::orange, {}, this);
    warningText->setObjectName(u"loginApproval.warning"_s);
    warning->addWidget(warningText, 1);
    layout->addLayout(warning);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"loginApproval.cancel"_s);
    m_cancel->setFont(KorvaneLook::font(TextStyle::modalBody));
    m_cancel->setToolTip(u"Cancel (Esc)"_s);
    // An empty callback makes the click do nothing; calling an empty std::function would throw.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    buttons->addWidget(m_cancel);
    m_open = new KorvaneProminentButton(u"Open Login Page"_s, this);
    m_open->setObjectName(u"loginApproval.open"_s);
    // The check depends on the prompt's URL alone, which does not change, so the button's state
    // and tooltip are settled once here.
    if (canOpen(m_prompt.authURL)) {
        m_open->setToolTip(u"Open Login Page (Return)"_s);
    } else {
        // Only the address is offered then: the user copies it and decides where it goes.
        m_open->setEnabled(false);
        m_open->setToolTip(u"Korvane opens only https links, or http links to this computer. "
                           "Copy the URL to use it."_s);
    }
    connect(m_open, &QPushButton::clicked, this, [this] {
        // The rule is applied again at the click, so the callback depends on the URL itself and
        // not on the button having stayed disabled.
        if (canOpen(m_prompt.authURL) && m_onOpenBrowser)
            m_onOpenBrowser();
    });
    buttons->addWidget(m_open);
    layout->addLayout(buttons);

    // Needs both buttons, so it comes after they are built; Cancel is passed first, then the open
    // button.
    korvaneBindDialogKeys(this, m_cancel, m_open);
}

QString KorvaneLoginApprovalContent::headerText(const KorvaneLoginPrompt& prompt)
{
    return u"Open the Tailscale login for "_s + KorvaneText::shownName(prompt.displayName) + u" and approve it in the correct tailnet."_s;
}

QString KorvaneLoginApprovalContent::hostnameText(const KorvaneLoginPrompt& prompt)
{
    // An empty hostname gets a wording of its own, so the row does not look blank.
    return prompt.hostname.isEmpty() ? u"auto-generated"_s : prompt.hostname;
}

QString KorvaneLoginApprovalContent::backendText(const KorvaneLoginPrompt& prompt)
{
    return prompt.backend.isEmpty() ? u"tsnet"_s : prompt.backend;
}

QString KorvaneLoginApprovalContent::urlText(const QUrl& url)
{
    // Used for both the field and the clipboard, so they agree. Fully encoded means that special
    // characters stay visible as escapes: an "é" in the path appears as %C3%A9.
    return url.toString(QUrl::FullyEncoded);
}

bool KorvaneLoginApprovalContent::canOpen(const QUrl& url)
{
    return KorvaneUrlOpener::isAllowed(url);
}

void KorvaneLoginApprovalContent::copyURL() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the copy quietly does nothing; the address can still be selected in the
    // field.
    if (!clipboard)
        return;
    clipboard->clear();
    // Copies the whole address, even where the field shows it shortened in the middle.
    clipboard->setText(urlText(m_prompt.authURL));
}

QWidget* KorvaneLoginApprovalContent::buildDetails()
{
    auto* box = new LoginApprovalBox(8, true, this);
    box->setObjectName(u"loginApproval.details"_s);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Adds one label and value line to the box. The key is the tail of the value's object name, so
    // "hostname" gives "loginApproval.hostname"; changing a key changes the name by which the
    // widget is found.
    const auto addRow = [&](const QString& key, const QString& label, const QString& value) {
        auto* row = new QWidget(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        auto* labelView = new KorvaneLabel(label, TextStyle::modalLabel, Role::secondary, {}, row);
        // The fixed width lines the values up across the rows: they start at 12 + 78 + 12 = 102
        // from the box's edge.
        labelView->setFixedWidth(loginApprovalInfoLabelWidth);
        line->addWidget(labelView);
        auto* valueView = new KorvaneLabel(value, TextStyle::modalBody, Role::primary, {}, row);
        valueView->setObjectName(u"loginApproval."_s + key);
        valueView->setElideMode(Qt::ElideMiddle);
        // Ignoring the text's own width lets a long value shrink to the room left and be elided.
        // Otherwise it would ask for its full length and press against the card's fixed width.
        valueView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(valueView, 1);
        // Dividers go between rows and not above the first. The count includes dividers: it is 0
        // for the first row, 1 for the second and 3 for the third, which ends with 5 widgets.
        if (rows->count() > 0)
            rows->addWidget(new KorvaneDivider(box));
        rows->addWidget(row);
    };
    addRow(u"profile"_s, u"Profile"_s, KorvaneText::shownName(m_prompt.displayName));
    addRow(u"hostname"_s, u"Hostname"_s, hostnameText(m_prompt));
    addRow(u"backend"_s, u"Backend"_s, backendText(m_prompt));
    return box;
}

QWidget* KorvaneLoginApprovalContent::buildURLBlock()
{
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        new KorvaneLabel(u"Tailscale approval URL"_s, TextStyle::modalLabel, Role::secondary, {}, block));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Outlined like the details above it: on the light look its fill is the window's own white.
    auto* field = new LoginApprovalBox(6, true, block);
    field->setFixedHeight(loginApprovalURLFieldHeight);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(8, 0, 8, 0);
    const QString url = urlText(m_prompt.authURL);
    auto* urlView = new KorvaneLabel(url, TextStyle::modalBody, Role::primary, {}, field);
    urlView->setObjectName(u"loginApproval.url"_s);
    urlView->setElideMode(Qt::ElideMiddle);
    urlView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Lets part of the address be selected by mouse or keyboard, next to the button that copies it
    // whole.
    urlView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fieldLayout->addWidget(urlView);
    row->addWidget(field, 1);

    m_copy = new QToolButton(block);
    m_copy->setObjectName(u"loginApproval.copy"_s);
    m_copy->setAutoRaise(true);
    m_copy->setIconSize(QSize(14, 14));
    m_copy->setToolTip(u"Copy login URL"_s);
    m_copy->setAccessibleName(u"Copy login URL"_s);
    m_copy->setCursor(Qt::PointingHandCursor);
    connect(m_copy, &QToolButton::clicked, this, [this] { copyURL(); });
    row->addWidget(m_copy);
    column->addLayout(row);
    // Comes after m_copy is created, because applyCopyIcon() uses the pointer unchecked.
    applyCopyIcon();
    return block;
}

void KorvaneLoginApprovalContent::applyCopyIcon()
{
    // The colour is fixed into the icon when it is made, so the icon has to be made again whenever
    // the palette changes; changeEvent() does that.
    m_copy->setIcon(KorvaneSymbols::icon(u"doc.on.doc"_s, KorvaneLook::colors(palette()).secondary));
}

void KorvaneLoginApprovalContent::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The pointer is tested because a palette change may arrive before buildURLBlock() has made
    // the button.
    if (event->type() == QEvent::PaletteChange && m_copy)
        applyCopyIcon();
}

QSize KorvaneLoginApprovalContent::sizeHint() const
{
    // Asks for the height at the real width, so a subtitle that wraps to more lines makes the card
    // taller instead of being cut off.
    return {cardWidth, layout()->heightForWidth(cardWidth)};
}

void KorvaneLoginApprovalContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Paints the whole card in the look's window colour, read afresh at each paint; the child
    // widgets are drawn on top.
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvaneLoginApprovalContent.cpp"
