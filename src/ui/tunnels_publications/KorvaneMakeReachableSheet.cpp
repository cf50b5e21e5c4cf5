/*
 * Builds a dialog that shows two policy entries, each in a block with its own copy button, and
 * reports back to its owner when it ends. The sheet makes the blocks from the hint it is given and
 * keeps no other state than the widgets and the owner's callback. A block handles copying by
 * itself: the click writes the text to the clipboard, turns the button's mark on and starts the
 * timer that turns it off. Done, Escape and the close button all meet in the dialog's finished
 * signal, where the callback is used up.
 */
#include "KorvaneMakeReachableSheet.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProminentButton.h"
#include "KorvanePublicationNote.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneScreenFit.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// The snippet's box: the control background at half opacity, outlined in the separator colour
// at 40 %, radius 8.
class MakeReachableSnippetBox final : public QWidget {
public:
    explicit MakeReachableSnippetBox(QWidget* parent) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colours are read from the palette at each paint, so a changed palette shows at the
        // next repaint with nothing stored to refresh.
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        KorvaneLook::paintRoundedBox(painter, rect(), 8, KorvaneLook::withOpacity(colors.controlBackground, 0.5),
                                     KorvaneLook::withOpacity(colors.separator, 0.4));
    }
};

// Paints the window background colour of the look under the sheet's content.
class MakeReachableBackground final : public QWidget {
public:
    explicit MakeReachableBackground(QWidget* parent = nullptr) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
    }
};

} // namespace

// --- Snippet block ----------------------------------------------------------------------------

KorvanePolicySnippetBlock::KorvanePolicySnippetBlock(const QString& title, const QString& snippet, QWidget* parent)
    : QWidget(parent), m_snippet(snippet)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new KorvaneLabel(title, TextStyle::subheadline, Role::primary, QFont::Medium, this);
    titleLabel->setObjectName(u"policySnippet.title"_s);
    heading->addWidget(titleLabel, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    m_copy = new KorvanePublicationSymbolButton(u"doc.on.doc"_s, Role::primary, this);
    m_copy->setObjectName(u"policySnippet.copy"_s);
    m_copy->setBordered(true);
    m_copy->setFont(KorvaneLook::font(TextStyle::caption));
    m_copy->setIconSize(QSize(12, 12));
    connect(m_copy, &QToolButton::clicked, this, &KorvanePolicySnippetBlock::copySnippet);
    heading->addWidget(m_copy, 0, Qt::AlignVCenter);
    column->addLayout(heading);

    auto* box = new MakeReachableSnippetBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    m_text = new KorvaneLabel(snippet, TextStyle::callout, Role::primary, std::nullopt, box);
    m_text->setObjectName(u"policySnippet.text"_s);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boxLayout->addWidget(m_text);
    column->addWidget(box);

    // Gives the copy button its first symbol, title and tooltip, so it has to come after m_copy is
    // created.
    setJustCopied(false);
}

void KorvanePolicySnippetBlock::copySnippet()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard nothing was copied, so the button must not say that it was.
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(m_snippet);
    setJustCopied(true);
    // Every copy has its own timer and none is cancelled: the first to run out takes the mark away.
    QTimer::singleShot(copiedMarkDuration, Qt::PreciseTimer, this, [this] { setJustCopied(false); });
}

// The one place that changes the flag and the button together, so justCopied() and what the button
// shows cannot disagree.
void KorvanePolicySnippetBlock::setJustCopied(bool copied)
{
    m_justCopied = copied;
    m_copy->setSymbol(copied ? u"checkmark"_s : u"doc.on.doc"_s);
    m_copy->setTitle(copied ? u"Copied"_s : u"Copy"_s);
    m_copy->setToolTip(copied ? u"Copied"_s : u"Copy these lines"_s);
}

// --- Sheet -------------------------------------------------------------------------------------

KorvaneMakeReachableSheet::KorvaneMakeReachableSheet(const QString& publicationTitle,
                                                     const KorvanePublicationPolicyHint& hint,
                                                     std::function<void()> onDone, QWidget* parent)
    : QDialog(parent), m_onDone(std::move(onDone))
{
    setObjectName(u"makeReachable"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Make Reachable"_s);
    setFixedSize(fixedSize);
    // Smaller on a screen without room for it, frame included; the content scrolls.
    KorvaneScreenFit::attach(this, KorvaneScreenFit::Sizing::fixed, fixedSize);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The scroll area takes no focus, so Tab goes straight to the controls inside it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, long text has to wrap to stay readable, which is why the title,
    // the explanation and the snippets turn word wrap on.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->addWidget(scroll);

    // Has no parent yet; scroll->setWidget() below takes ownership of it.
    auto* content = new MakeReachableBackground;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(16);

    auto* title = new KorvaneLabel(u"Make \""_s + KorvaneText::shownName(publicationTitle) + u"\" Reachable"_s, TextStyle::title3,
                                   Role::primary, QFont::DemiBold, content);
    title->setObjectName(u"makeReachable.title"_s);
    title->setWordWrap(true);
    stack->addWidget(title);

    auto* explanation = new KorvaneLabel(
        u"Your tailnet's access policy doesn't let any device connect to this computer's Korvane node. Add these two "
        "entries to the policy once: they cover every publication on this profile, on any port."_s,
        TextStyle::callout, Role::secondary, std::nullopt, content);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    m_hosts = new KorvanePolicySnippetBlock(u"In \"hosts\""_s, hint.hostsEntry, content);
    m_hosts->setObjectName(u"makeReachable.hosts"_s);
    stack->addWidget(m_hosts);
    m_grants = new KorvanePolicySnippetBlock(u"In \"grants\""_s, hint.grant, content);
    m_grants->setObjectName(u"makeReachable.grants"_s);
    stack->addWidget(m_grants);

    stack->addWidget(new KorvanePublicationNote(u"person.2"_s, u"Not an admin? Send these lines to your tailnet admin."_s,
                                                TextStyle::caption, Role::secondary, std::nullopt, content));
    stack->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    // Without a URL no button is made and m_open stays null, so callers of
    // openAccessControlsButton() must check it.
    if (const std::optional<QUrl> url = hint.policyURL()) {
        m_open = new QPushButton(u"Open Access Controls"_s, content);
        m_open->setObjectName(u"makeReachable.openAccessControls"_s);
        // A QPushButton in a dialog is auto-default unless told otherwise and would take over
        // Return while it has the focus.
        m_open->setAutoDefault(false);
        m_open->setToolTip(url->toString());
        // The lambda keeps its own copy, because url ends with this block while the button can be
        // clicked much later.
        const QUrl target = *url;
        connect(m_open, &QPushButton::clicked, this, [target] { KorvaneUrlOpener::open(target); });
        footer->addWidget(m_open);
    }
    footer->addStretch(1);
    m_done = new KorvaneProminentButton(u"Done"_s, content);
    m_done->setObjectName(u"makeReachable.done"_s);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_done);
    stack->addLayout(footer);

    scroll->setWidget(content);
    // The default button is named once the content is inside the dialog: a button made default
    // before its dialog is known is forgotten as the default the first time the focus leaves it,
    // and Return then does nothing.
    m_done->setDefault(true);
    // QScrollArea::setWidget() turns automatic background filling on, so it can only be turned off
    // after that call; the widget paints its own background.
    content->setAutoFillBackground(false);

    // Every ending, whichever way, tells the owner once.
    connect(this, &QDialog::finished, this, [this] {
        // The exchange empties m_onDone before the call, so another finished signal finds nothing
        // to call. The function lives on in the local variable while it runs, even if the callback
        // destroys the sheet and its members with it.
        if (auto done = std::exchange(m_onDone, {}))
            done();
    });
}

#include "moc_KorvaneMakeReachableSheet.cpp"
