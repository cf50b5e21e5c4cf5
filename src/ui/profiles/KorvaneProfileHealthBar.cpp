#include "KorvaneProfileHealthBar.h"

#include "KorvaneClampedLabel.h"
#include "KorvaneGuard.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneProminentButton.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"
#include "KorvaneText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;
using FeedbackKind = KorvaneProfileTestFeedback::Kind;
using BannerKind = KorvaneHealthBanner::Kind;

namespace {

// The system blue of each appearance, for the banner of a test that runs.
QColor healthBarBlue(const KorvaneLook::Colors& colors)
{
    return colors.dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

// The room beside each side of a divider, beyond the row's spacing.
constexpr int healthBarGap = 16;
constexpr int healthBarDividerWidth = 1;
// Between the metrics and the test side by side, and between the metrics one under the other.
constexpr int healthBarRowSpacing = 12;

// The test's button before and during a test.
const QString testTitle = u"Test Connection"_s;
const QString testingTitle = u"Testing..."_s;
const QString testingSymbol = u"arrow.triangle.2.circlepath"_s;

// The verdict's badge: its symbol, title and tint.
struct VerdictLook {
    QString systemImage;
    QString title;
    Role tint;
};

std::optional<VerdictLook> verdictLook(FeedbackKind kind)
{
    switch (kind) {
    case FeedbackKind::success:
        return VerdictLook{u"checkmark.circle.fill"_s, u"Connection OK"_s, Role::green};
    case FeedbackKind::warning:
        return VerdictLook{u"exclamationmark.triangle.fill"_s, u"Connection Issue"_s, Role::orange};
    case FeedbackKind::failure:
        return VerdictLook{u"xmark.circle.fill"_s, u"Failed"_s, Role::red};
    case FeedbackKind::progress:
        break;
    }
    return std::nullopt;
}

// Every value a metric may show (a backend the service names beyond the two it knows is
// shortened where the bar has no room for it).
const QStringList& statusWords()
{
    static const QStringList words = [] {
        QStringList all;
        for (const KorvaneProfileCondition condition : {KorvaneProfileCondition::ok, KorvaneProfileCondition::starting,
                                                        KorvaneProfileCondition::needsLogin, KorvaneProfileCondition::issue})
            all.append(korvaneProfileConditionWord(condition));
        return all;
    }();
    return words;
}
const QStringList backendWords{u"tsnet"_s, u"tailscaled"_s};
const QStringList checkedWords{u"Recent"_s, u"n/a"_s};

// A one-pixel upright line in the separator colour, 42 pixels high.
class HealthBarDivider final : public QWidget {
public:
    explicit HealthBarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(healthBarDividerWidth, 42); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KorvaneLook::colors(palette()).separator);
    }
};

} // namespace

// --- Banner ---------------------------------------------------------------------------------

KorvaneHealthBannerAction KorvaneHealthBannerAction::retry()
{
    return {u"Retry"_s, u"arrow.clockwise"_s, Remedy::retry};
}

KorvaneHealthBannerAction KorvaneHealthBannerAction::login()
{
    return {u"Log In"_s, u"key.fill"_s, Remedy::login};
}

KorvaneProfileHealthBanner::KorvaneProfileHealthBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"healthBanner"_s);
    setMinimumHeight(50);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    auto* iconBox = new QWidget(this);
    iconBox->setFixedWidth(18);
    auto* iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new KorvaneRuntimeStateIndicator(iconBox);
    m_symbol = new KorvaneSymbolView(QString(), 14, Role::orange, {18, 18}, iconBox);
    iconLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    iconLayout->addWidget(m_symbol, 0, Qt::AlignCenter);
    row->addWidget(iconBox);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new KorvaneLabel(QString(), TextStyle::caption, Role::primary, QFont::DemiBold, this);
    m_title->setObjectName(u"healthBanner.title"_s);
    m_title->setWordWrap(true);
    m_message = new KorvaneClampedLabel(TextStyle::caption, Role::secondary, 2, this);
    m_message->setObjectName(u"healthBanner.message"_s);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    m_action = new KorvaneProminentButton(QString(), this);
    m_action->setObjectName(u"healthBanner.action"_s);
    m_action->setAutoDefault(false);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_banner.action)
            emit actionTriggered(m_banner.action->remedy);
    });
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    setBanner(KorvaneHealthBanner{});
}

QColor KorvaneProfileHealthBanner::kindColor(BannerKind kind, const KorvaneLook::Colors& colors)
{
    switch (kind) {
    case BannerKind::progress:
        return healthBarBlue(colors);
    case BannerKind::warning:
        return colors.orange;
    case BannerKind::failure:
        return colors.red;
    }
    return colors.orange;
}

void KorvaneProfileHealthBanner::setBanner(const KorvaneHealthBanner& banner)
{
    m_banner = banner;
    const bool progress = banner.kind == BannerKind::progress;
    m_spinner->setVisible(progress);
    m_spinner->setInputs({false, progress ? u"starting"_s : u"stopped"_s, {}, 0, false, {banner.title, {}}});
    m_symbol->setVisible(!progress);
    m_symbol->setSymbol(banner.kind == BannerKind::failure ? u"xmark.circle.fill"_s
                                                           : u"exclamationmark.triangle.fill"_s);
    m_symbol->setTint(banner.kind == BannerKind::failure ? Role::red : Role::orange);
    m_title->setPlainText(banner.title);
    m_message->setFullText(banner.message);
    m_message->setVisible(!banner.message.isEmpty());
    m_action->setVisible(banner.action.has_value());
    if (banner.action)
        m_action->setLabel(banner.action->title, banner.action->systemImage);
    update();
}

void KorvaneProfileHealthBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = kindColor(m_banner.kind, KorvaneLook::colors(palette()));
    KorvaneLook::paintRoundedBox(painter, QRectF(rect()), 8, KorvaneLook::withOpacity(color, 0.1),
                                 KorvaneLook::withOpacity(color, 0.24));
}

// --- Connection badge -----------------------------------------------------------------------

KorvaneProfileConnectionBadge::KorvaneProfileConnectionBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"healthBar.badge"_s);
    setFont(KorvaneLook::font(TextStyle::callout, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void KorvaneProfileConnectionBadge::setBadge(const QString& systemImage, const QString& title, KorvaneLook::Tint tint)
{
    m_systemImage = systemImage;
    m_title = title;
    m_tint = tint;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QColor KorvaneProfileConnectionBadge::tintColor() const
{
    return m_tint.resolve(KorvaneLook::colors(palette()));
}

QSize KorvaneProfileConnectionBadge::sizeHint() const
{
    return {wholeWidth(m_title), 32};
}

int KorvaneProfileConnectionBadge::wholeWidth(const QString& title) const
{
    return 12 + 14 + 7 + QFontMetrics(font()).horizontalAdvance(title) + 12;
}

QSize KorvaneProfileConnectionBadge::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int shortest = 12 + 14 + 7 + metrics.horizontalAdvance(u"\u2026"_s) * 2 + 12;
    return {std::min(shortest, sizeHint().width()), 32};
}

void KorvaneProfileConnectionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = tintColor();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    painter.fillPath(capsule, KorvaneLook::withOpacity(tint, 0.1));
    painter.setPen(QPen(KorvaneLook::withOpacity(tint, 0.26), 1));
    painter.drawPath(capsule);

    const QPixmap glyph = KorvaneSymbols::pixmap(m_systemImage, 14, tint, devicePixelRatioF());
    const QSizeF glyphSize = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF(12 + (14 - glyphSize.width()) / 2, (height() - glyphSize.height()) / 2), glyph);
    painter.setFont(font());
    painter.setPen(tint);
    const int textWidth = width() - (12 + 14 + 7);
    painter.drawText(QRectF(12 + 14 + 7, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(m_title, Qt::ElideRight, textWidth));
}

// --- Bar ------------------------------------------------------------------------------------

// The space at the bar's sides, and where the bar is narrow.
constexpr int healthBarSide = 18;
constexpr int healthBarNarrowSide = 12;

KorvaneProfileHealthBar::KorvaneProfileHealthBar(KorvaneStore& store, QWidget* parent)
    : QWidget(parent), m_store(&store)
{
    setObjectName(u"healthBar"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(healthBarSide, 12, healthBarSide, 12);
    column->setSpacing(12);

    // 28 pixels between the cells, down to 12 where the bar is narrow: the gaps give way before
    // the cells' texts (see arrange()).
    auto* row = new QHBoxLayout;
    m_row = row;
    row->setSpacing(healthBarRowSpacing);
    const auto gap = [this, row] {
        auto* spacer = new QSpacerItem(healthBarGap, 0, QSizePolicy::Preferred, QSizePolicy::Minimum);
        m_gaps.append(spacer);
        row->addSpacerItem(spacer);
    };
    m_status = new KorvaneHealthMetric(u"checkmark.circle"_s, u"Status"_s, QString(), Role::orange, this);
    m_status->setObjectName(u"healthBar.status"_s);
    m_backend = new KorvaneHealthMetric(u"externaldrive"_s, u"Backend"_s, QString(), Role::primary, this);
    m_backend->setObjectName(u"healthBar.backend"_s);
    m_checked = new KorvaneHealthMetric(u"clock"_s, u"Last checked"_s, QString(), Role::secondary, this);
    m_checked->setObjectName(u"healthBar.checked"_s);
    const auto divider = [this, row] {
        auto* line = new HealthBarDivider(this);
        m_dividers.append(line);
        row->addWidget(line);
    };
    row->addWidget(m_status);
    gap();
    divider();
    gap();
    row->addWidget(m_backend);
    gap();
    divider();
    gap();
    row->addWidget(m_checked);
    gap();
    row->addStretch(1);

    // The connection test's button or verdict: at the end of the metrics' row, or on a row of
    // its own below them where the bar is too narrow for all of it (see arrange()). Where even the
    // metrics do not fit whole side by side, they stand one under the other.
    m_actions = new QWidget(this);
    m_actions->setObjectName(u"healthBar.actions"_s);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    m_test = new QPushButton(m_actions);
    m_test->setObjectName(u"healthBar.test"_s);
    m_test->setFont(KorvaneLook::font(TextStyle::body));
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, [this] {
        if (m_profile && m_store && !m_store->testingProfileName())
            m_store->testProfileConnection(*m_profile);
    });
    actions->addWidget(m_test);
    m_badge = new KorvaneProfileConnectionBadge(m_actions);
    actions->addWidget(m_badge);
    row->addWidget(m_actions);
    column->addLayout(row);
    m_secondRow = new QHBoxLayout;
    m_secondRow->setContentsMargins(0, 0, 0, 0);
    m_secondRow->addStretch(1);
    column->addLayout(m_secondRow);

    m_banner = new KorvaneProfileHealthBanner(this);
    connect(m_banner, &KorvaneProfileHealthBanner::actionTriggered, this, &KorvaneProfileHealthBar::runRemedy);
    column->addWidget(m_banner);

    const auto update = [this] { m_update.schedule(); };
    connect(&store, &KorvaneStore::profileTestFeedbackChanged, this, update);
    connect(&store, &KorvaneStore::testingProfileNameChanged, this, update);
    updateFromStore();
}

void KorvaneProfileHealthBar::setProfile(const std::optional<KorvaneProfile>& profile)
{
    if (m_profile == profile)
        return;
    m_profile = profile;
    updateFromStore();
}

std::optional<KorvaneProfileTestFeedback>
KorvaneProfileHealthBar::profileFeedback(const std::optional<KorvaneProfile>& profile,
                                         const std::optional<KorvaneProfileTestFeedback>& feedback)
{
    if (!profile || !feedback || feedback->profileName != profile->name)
        return std::nullopt;
    return feedback;
}

std::optional<KorvaneHealthBanner>
KorvaneProfileHealthBar::banner(const std::optional<KorvaneProfile>& profile,
                                const std::optional<KorvaneProfileTestFeedback>& profileFeedback)
{
    if (!profile)
        return std::nullopt;
    // A login helps only a profile whose node asks for one; one that is still starting, or that
    // has another fault, is tested again.
    const KorvaneProfileCondition condition = profile->status.condition();
    const KorvaneHealthBannerAction remedy = condition == KorvaneProfileCondition::needsLogin
        ? KorvaneHealthBannerAction::login()
        : KorvaneHealthBannerAction::retry();
    if (profileFeedback) {
        switch (profileFeedback->kind) {
        case FeedbackKind::progress:
            return KorvaneHealthBanner{BannerKind::progress, profileFeedback->title, profileFeedback->message,
                                       std::nullopt};
        case FeedbackKind::success:
            return std::nullopt;
        case FeedbackKind::warning:
            return KorvaneHealthBanner{BannerKind::warning, profileFeedback->title, profileFeedback->message, remedy};
        case FeedbackKind::failure:
            return KorvaneHealthBanner{BannerKind::failure, profileFeedback->title, profileFeedback->message, remedy};
        }
    }
    switch (condition) {
    case KorvaneProfileCondition::needsLogin:
        return KorvaneHealthBanner{BannerKind::warning, u"Login required"_s, statusMessage(*profile),
                                   KorvaneHealthBannerAction::login()};
    case KorvaneProfileCondition::issue:
        return KorvaneHealthBanner{BannerKind::warning, u"Connection Issue"_s, issueMessage(*profile),
                                   KorvaneHealthBannerAction::retry()};
    case KorvaneProfileCondition::ok:
    case KorvaneProfileCondition::starting:
        break;
    }
    return std::nullopt;
}

QString KorvaneProfileHealthBar::issueMessage(const KorvaneProfile& profile)
{
    const QString error = KorvaneText::trimmed(profile.status.error);
    if (!error.isEmpty() && error != KorvaneProfileStatus::notCheckedError)
        return error;
    const QString state = KorvaneText::trimmed(profile.status.backendState);
    return KorvaneText::shownName(profile.displayName) + u" is not connected to its tailnet"_s
        + (state.isEmpty() ? QString() : u" ("_s + state + u')') + u"."_s;
}

QString KorvaneProfileHealthBar::statusMessage(const KorvaneProfile& profile)
{
    const QString error = KorvaneText::trimmed(profile.status.error);
    if (!error.isEmpty() && error != KorvaneProfileStatus::notCheckedError)
        return error;
    return KorvaneText::shownName(profile.displayName) + u" isn't authenticated with its tailnet yet. Log in to connect it."_s;
}

void KorvaneProfileHealthBar::runRemedy(KorvaneHealthBannerAction::Remedy remedy)
{
    if (!m_profile || !m_store)
        return;
    if (remedy == KorvaneHealthBannerAction::Remedy::login) {
        // One login per press: a second press (a double click) before the banner has caught up
        // with the first login, or while it runs, does nothing.
        const QString name = m_profile->name;
        if (m_loggingIn.contains(name))
            return;
        m_loggingIn.insert(name);
        korvaneWhenDone(this, m_store->loginAsync(*m_profile),
                        [name](KorvaneProfileHealthBar* bar) { bar->m_loggingIn.remove(name); });
    } else
        m_store->testProfileConnection(*m_profile);
}

int KorvaneProfileHealthBar::metricsWidth() const
{
    // The three cells, each with the widest value it may show, the two dividers, and the row's
    // spacing between those five.
    const int cells = m_status->wholeWidth(statusWords()) + m_backend->wholeWidth(backendWords)
        + m_checked->wholeWidth(checkedWords);
    return cells + 2 * healthBarDividerWidth + 4 * healthBarRowSpacing;
}

int KorvaneProfileHealthBar::testWidth()
{
    // The button as it reads before and during a test, measured on a button that is never shown,
    // in the same font and style; and the badge with each verdict.
    if (!m_measure)
        m_measure = std::make_unique<QPushButton>();
    if (m_measure->style() != m_test->style())
        m_measure->setStyle(m_test->style());
    m_measure->setFont(m_test->font());
    m_measure->setIcon(QIcon());
    m_measure->setText(testTitle);
    int widest = m_measure->sizeHint().width();
    m_measure->setIcon(KorvaneSymbols::icon(testingSymbol, KorvaneLook::colors(palette()).secondary));
    m_measure->setText(testingTitle);
    widest = std::max(widest, m_measure->sizeHint().width());
    for (const FeedbackKind kind : {FeedbackKind::success, FeedbackKind::warning, FeedbackKind::failure})
        widest = std::max(widest, m_badge->wholeWidth(verdictLook(kind)->title));
    return widest;
}

void KorvaneProfileHealthBar::arrange()
{
    // Chosen from the bar's width alone: the metrics and the test are measured with the widest
    // text each may show, never with what they show now, so the bar has one shape at one width
    // whatever profile, verdict or test it shows, and whatever asked it to arrange itself.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int metrics = metricsWidth();
    const int oneRow = metrics + healthBarRowSpacing + testWidth();
    const bool twoRows = room < oneRow;
    const bool stacked = room < metrics;
    if (twoRows != m_twoRows) {
        m_twoRows = twoRows;
        if (twoRows) {
            m_row->removeWidget(m_actions);
            m_secondRow->insertWidget(0, m_actions);
        } else {
            m_secondRow->removeWidget(m_actions);
            m_row->addWidget(m_actions);
        }
    }
    if (stacked != m_stacked) {
        m_stacked = stacked;
        // One metric under the other, each as wide as the bar; the upright dividers have nothing
        // to divide then.
        // The row's spacing would come around every gap: the gaps after the first two metrics
        // space them instead.
        m_row->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_row->setSpacing(stacked ? 0 : healthBarRowSpacing);
        for (QWidget* divider : std::as_const(m_dividers))
            divider->setVisible(!stacked);
    }
    // The gaps take what the widest texts leave, up to their own width: they narrow before a text
    // would.
    const int left = room - (twoRows ? metrics : oneRow);
    const int gap = m_gaps.isEmpty() ? 0 : qBound(0, left / int(m_gaps.size()), healthBarGap);
    bool changed = false;
    for (qsizetype index = 0; index < m_gaps.size(); ++index) {
        QSpacerItem* spacer = m_gaps.at(index);
        // Stacked: the first gap follows the status, the third the backend.
        const QSize size = stacked ? QSize(0, index == 0 || index == 2 ? healthBarRowSpacing : 0) : QSize(gap, 0);
        if (spacer->sizeHint() != size) {
            if (stacked)
                spacer->changeSize(size.width(), size.height(), QSizePolicy::Minimum, QSizePolicy::Fixed);
            else
                spacer->changeSize(size.width(), size.height(), QSizePolicy::Preferred, QSizePolicy::Minimum);
            changed = true;
        }
    }
    if (changed)
        m_row->invalidate();
}

// It asks only for the narrow margins at its sides, and takes its wider ones where there is room.
QSize KorvaneProfileHealthBar::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    hint.rwidth() -= 2 * (layout()->contentsMargins().left() - healthBarNarrowSide);
    return hint;
}

void KorvaneProfileHealthBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int side = width() >= minimumSizeHint().width() + 2 * (healthBarSide - healthBarNarrowSide)
                         ? healthBarSide
                         : healthBarNarrowSide;
    const QMargins margins = layout()->contentsMargins();
    if (margins.left() != side)
        layout()->setContentsMargins(side, margins.top(), side, margins.bottom());
    arrange();
}

void KorvaneProfileHealthBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another font or style measures the texts anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        arrange();
}

void KorvaneProfileHealthBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KorvaneLook::paintGlass(painter, QRectF(rect()), 10, KorvaneLook::colors(palette()));
}

void KorvaneProfileHealthBar::updateFromStore()
{
    if (!m_store)
        return;
    // Without the service's record, the profile is taken as not logged in.
    const KorvaneProfileCondition condition =
        m_profile ? m_profile->status.condition() : KorvaneProfileCondition::needsLogin;
    const Role tint = condition == KorvaneProfileCondition::ok         ? Role::green
                      : condition == KorvaneProfileCondition::starting ? Role::secondary
                                                                       : Role::orange;
    m_status->setMetric(u"checkmark.circle"_s, korvaneProfileConditionWord(condition), tint);
    m_backend->setMetric(u"externaldrive"_s,
                         m_profile && !m_profile->backend.isEmpty() ? m_profile->backend : u"tsnet"_s, Role::primary);
    m_checked->setMetric(u"clock"_s, m_profile && !m_profile->status.checkedAt.isEmpty() ? u"Recent"_s : u"n/a"_s,
                         Role::secondary);

    const std::optional<KorvaneProfileTestFeedback> feedback = profileFeedback(m_profile, m_store->profileTestFeedback());
    const std::optional<QString>& testing = m_store->testingProfileName();
    const bool isTesting = m_profile && testing == m_profile->name;
    const bool testDisabled = !m_profile || testing.has_value();

    const std::optional<VerdictLook> verdict = !isTesting && feedback ? verdictLook(feedback->kind) : std::nullopt;
    if (verdict)
        m_badge->setBadge(verdict->systemImage, verdict->title, verdict->tint);
    const bool showBadge = verdict.has_value();
    m_badge->setVisible(showBadge);
    m_test->setVisible(!showBadge);
    if (isTesting) {
        m_test->setText(testingTitle);
        m_test->setIcon(KorvaneSymbols::icon(testingSymbol, KorvaneLook::colors(palette()).secondary));
        m_test->setEnabled(false);
    } else {
        m_test->setText(testTitle);
        m_test->setIcon(QIcon());
        m_test->setEnabled(!testDisabled);
    }

    const std::optional<KorvaneHealthBanner> shown = banner(m_profile, feedback);
    m_banner->setVisible(shown.has_value());
    if (shown)
        m_banner->setBanner(*shown);
    // The banner's sentences name the profile as every view draws its name; where that writes a
    // character out, they read left to right, also when the name starts them.
    m_banner->messageLabel()->setLeftToRightText(m_profile && KorvanePlainText::drawsLeftToRight(m_profile->displayName));
}

#include "moc_KorvaneProfileHealthBar.cpp"
