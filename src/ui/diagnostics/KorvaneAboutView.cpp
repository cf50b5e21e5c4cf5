/*
 * Builds the whole page in the constructor from a set of facts and an updater, and afterwards
 * changes only whether the update button is enabled. updateButtonState() works that out from the
 * updater each time; it runs at the end of construction, on showing, after a click and on each
 * tick of a timer that showEvent() starts and hideEvent() stops. The link rows send their
 * addresses through open(), which drops what is not a full URL. The updater is held by reference
 * and must outlive the page.
 */
#include "KorvaneAboutView.h"

#include "KorvaneAppVersion.h"
#include "KorvaneBrandMark.h"
#include "KorvaneBundleInfo.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneGlassPanel.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneReportRow.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneUpdating.h"
#include "KorvaneUrlOpener.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// A link row of the About page: a report row that is one button as a whole.
class AboutLinkRow final : public QAbstractButton {
public:
    // Puts a report row inside a button and makes everything in it transparent to the mouse, so a
    // press anywhere reaches the button.
    AboutLinkRow(const QString& label, const QString& value, QWidget* parent) : QAbstractButton(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new KorvaneReportRow(label, value, this);
        // The row is one click target: its texts take no clicks of their own.
        row->value()->setTextInteractionFlags(Qt::NoTextInteraction);
        // findChildren() goes down through all levels but leaves out the row itself, which
        // therefore gets the attribute separately below.
        for (QWidget* child : row->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(row);
        setCursor(Qt::PointingHandCursor);
        // Strong focus lets the Tab key reach the row as well as a click, so it can be pressed
        // from the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        // The button has no text of its own to be read out, so a screen reader gets the label; the
        // tooltip carries the value.
        setAccessibleName(label);
        setToolTip(value);
    }

    // Both sizes come from the inner layout, which has no margins, so the button is exactly as
    // large as its row asks.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // The row's texts draw themselves; the button adds only its focus mark.
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        KorvaneLook::paintFocusRing(painter, QRectF(rect()), 6);
    }
};

} // namespace

// The order follows the fields of Facts: the dictionary, then the base address.
KorvaneAboutView::Facts KorvaneAboutView::Facts::current()
{
    return {KorvaneBundleInfo::dictionary(), KorvaneSiteLinks::baseURLString()};
}

// Fills in the facts of the running build; the other constructor takes them from the caller, so
// the page can be built with any.
KorvaneAboutView::KorvaneAboutView(KorvaneStore& store, KorvaneUpdating& updater, QWidget* parent)
    : KorvaneAboutView(store, updater, Facts::current(), parent)
{
}

KorvaneAboutView::KorvaneAboutView(KorvaneStore&, KorvaneUpdating& updater, Facts facts, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
    , m_facts(std::move(facts))
{
    setObjectName(u"about.page"_s);
    // Reads the member, not the parameter, whose contents have been moved out by now.
    const KorvaneAppVersion version = KorvaneAppVersion::fromInfoDictionary(m_facts.info);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(18);
    page->addStretch(1);

    // Has no parent yet; it is handed to the glass panel below once it is filled. The widgets on
    // it name it as their parent from the start.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* identity = new QVBoxLayout;
    identity->setSpacing(10);
    identity->addWidget(new KorvaneAppLogo(60, content), 0, Qt::AlignHCenter);
    identity->addWidget(new KorvaneWordmark(26, QFont::Bold, content), 0, Qt::AlignHCenter);
    auto* tag = new KorvaneLabel(tagline(), TextStyle::subheadline, Role::secondary, {}, content);
    tag->setWordWrap(true);
    tag->setAlignment(Qt::AlignHCenter);
    identity->addWidget(tag);
    m_version = new KorvaneLabel(u"Version "_s + version.version, TextStyle::caption, Role::secondary, {}, content);
    m_version->setObjectName(u"about.version"_s);
    m_version->setAlignment(Qt::AlignHCenter);
    identity->addWidget(m_version);
    m_build = new KorvaneLabel(u"Build "_s + version.buildNumber + u" \u00b7 "_s + version.buildID, TextStyle::caption2,
                               Role::tertiary, {}, content);
    m_build->setObjectName(u"about.build"_s);
    m_build->setAlignment(Qt::AlignHCenter);
    identity->addWidget(m_build);
    layout->addLayout(identity);
    layout->addWidget(new KorvaneDivider(content));

    auto* links = new QVBoxLayout;
    links->setSpacing(0);
    // The address is the site base with the path added as it stands, so the base is expected
    // without a slash at its end.
    const QString docs = m_facts.siteBase + u"/docs"_s;
    m_website = new AboutLinkRow(u"Website"_s, shownAddress(m_facts.siteBase), content);
    m_website->setObjectName(u"about.website"_s);
    // Reads the base address at the time of the click, while the docs row below carries its own
    // copy, since that string is local to the constructor.
    connect(m_website, &QAbstractButton::clicked, this, [this] { open(m_facts.siteBase); });
    links->addWidget(m_website);
    links->addWidget(new KorvaneDivider(content));
    m_docs = new AboutLinkRow(u"Docs"_s, shownAddress(docs), content);
    m_docs->setObjectName(u"about.docs"_s);
    connect(m_docs, &QAbstractButton::clicked, this, [this, docs] { open(docs); });
    links->addWidget(m_docs);
    layout->addLayout(links);

    auto* panel = new KorvaneGlassPanel(12, QColor(), false, content, this);
    panel->setMaximumWidth(440);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The large stretch gives the panel nearly all the width until it reaches its maximum of 440;
    // what is left beyond that is shared by the two sides. In a row 600 wide, that is about 80 on
    // each side.
    centred->addWidget(panel, 100);
    centred->addStretch(1);
    page->addLayout(centred);

    m_update = new KorvaneDiagnosticsButton(u"Check for Updates"_s, u"arrow.triangle.2.circlepath"_s, this);
    m_update->setObjectName(u"about.checkForUpdates"_s);
    // The state is read again straight after the call, so a check that has just begun can disable
    // the button without waiting for the next tick.
    connect(m_update, &QPushButton::clicked, this, [this] {
        m_updater.checkForUpdates();
        updateButtonState();
    });
    page->addWidget(m_update, 0, Qt::AlignHCenter);
    page->addStretch(1);

    // The updater tells nobody when it can check again; the page asks it now and then, while
    // someone can see it.
    m_poll = new QTimer(this);
    // Only set up here: the timer starts in showEvent(), so a page that is built but never shown
    // does no polling.
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, [this] { updateButtonState(); });
    updateButtonState();
}

QString KorvaneAboutView::shownAddress(const QString& address)
{
    // Only the scheme at the start goes; the same letters later in the address stay.
    if (address.startsWith(u"https://"_s))
        return address.mid(8);
    // Each number is the length of the prefix it removes. The two prefixes differ at their fifth
    // character, so the order of the tests does not matter. The match is case-sensitive: a scheme
    // in capitals stays visible.
    if (address.startsWith(u"http://"_s))
        return address.mid(7);
    return address;
}

QString KorvaneAboutView::tagline()
{
    return u"Every tailnet at once \u2014 each request routed by its host name."_s;
}

void KorvaneAboutView::open(const QString& address)
{
    // Strict parsing rejects a malformed address instead of repairing it. An address without a
    // scheme counts as relative and is dropped too, so a click on such a row does nothing.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    KorvaneUrlOpener::open(url);
}

void KorvaneAboutView::updateButtonState()
{
    // An updater that is not configured leaves the button enabled, and a click still reaches
    // checkForUpdates(). canCheckForUpdates() is asked only of a configured one.
    m_update->setEnabled(!(m_updater.isConfigured() && !m_updater.canCheckForUpdates()));
}

void KorvaneAboutView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the button up to date at once; the first tick comes only after a full interval, and
    // the state may have changed while the page was hidden.
    updateButtonState();
    m_poll->start();
}

void KorvaneAboutView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_poll->stop();
}

void KorvaneAboutView::paintEvent(QPaintEvent*)
{
    korvaneDiagnosticsPaintWindowBackground(this);
}

#include "moc_KorvaneAboutView.cpp"
