#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneLook.h"
#include "KorvaneProfile.h"
#include "KorvaneProfileTestFeedback.h"

#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class KorvaneClampedLabel;
class KorvaneHealthMetric;
class KorvaneLabel;
class KorvaneProminentButton;
class KorvaneRuntimeStateIndicator;
class KorvaneStore;
class KorvaneSymbolView;
class QHBoxLayout;
class QSpacerItem;

// The remedy a health banner offers: run the connection test again, or log the profile in.
struct KorvaneHealthBannerAction {
    enum class Remedy { retry, login };

    QString title;
    QString systemImage;
    Remedy remedy = Remedy::retry;

    bool operator==(const KorvaneHealthBannerAction&) const = default;

    static KorvaneHealthBannerAction retry();
    static KorvaneHealthBannerAction login();
};

// What the health bar's banner says.
struct KorvaneHealthBanner {
    enum class Kind { progress, warning, failure };

    Kind kind = Kind::progress;
    QString title;
    QString message;
    std::optional<KorvaneHealthBannerAction> action;

    bool operator==(const KorvaneHealthBanner&) const = default;
};

// The banner's look: a spinner or a symbol, the title above the message (at most two lines), and
// the remedy's button at the trailing edge; blue, orange or red at 10 % behind, outlined at 24 %.
//
// objectNames: "healthBanner", "healthBanner.title", "healthBanner.message", "healthBanner.action".
class KorvaneProfileHealthBanner : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfileHealthBanner(QWidget* parent = nullptr);

    void setBanner(const KorvaneHealthBanner& banner);
    const KorvaneHealthBanner& banner() const { return m_banner; }
    KorvaneProminentButton* actionButton() const { return m_action; }
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneClampedLabel* messageLabel() const { return m_message; }

    // The kind's colour: progress blue, warning orange, failure red.
    static QColor kindColor(KorvaneHealthBanner::Kind kind, const KorvaneLook::Colors& colors);

signals:
    void actionTriggered(KorvaneHealthBannerAction::Remedy remedy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KorvaneHealthBanner m_banner;
    KorvaneRuntimeStateIndicator* m_spinner = nullptr;
    KorvaneSymbolView* m_symbol = nullptr;
    KorvaneLabel* m_title = nullptr;
    KorvaneClampedLabel* m_message = nullptr;
    KorvaneProminentButton* m_action = nullptr;
};

// The result pill that replaces "Test Connection" once a test has a verdict: the symbol and the
// title in the tint, on the tint at 10 % in a capsule outlined at 26 %, 32 pixels high.
class KorvaneProfileConnectionBadge : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfileConnectionBadge(QWidget* parent = nullptr);

    void setBadge(const QString& systemImage, const QString& title, KorvaneLook::Tint tint);
    const QString& title() const { return m_title; }
    const QString& systemImage() const { return m_systemImage; }
    QColor tintColor() const;

    QSize sizeHint() const override;
    // The width the badge asks for with `title`.
    int wholeWidth(const QString& title) const;
    // Narrower than its title where the bar is: the title is shortened.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    QString m_title;
    KorvaneLook::Tint m_tint = KorvaneLook::Role::green;
};

// The panel under the profile editor's title: the profile's status in the words of
// KorvaneProfileCondition ("OK", "Starting", "Needs Login" or "Issue"), backend and last check,
// the connection test (its button, or its verdict), and a banner when something needs the user:
// a test running, a failed or doubtful test with "Retry" or "Log In", a profile that needs a login
// ("Login required", "Log In"), or one with another fault ("Connection Issue" with the service's
// error, "Retry"). Only a profile whose node asks for a login is offered "Log In". All of it comes
// from the store; feedback about another profile is not shown. The metrics and the test share one
// row; where the bar is too narrow for all of it whole, the test moves to a row of its own below
// them, and where it is too narrow for the metrics whole side by side, they stand one under the
// other.
//
// objectNames: "healthBar", "healthBar.status", "healthBar.backend", "healthBar.checked" (the
// metrics), "healthBar.actions" (holds the button and the badge), "healthBar.test" (the button),
// "healthBar.badge", "healthBanner".
class KorvaneProfileHealthBar : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfileHealthBar(KorvaneStore& store, QWidget* parent = nullptr);

    // The service's record of the edited profile; none while the service has not reported it.
    void setProfile(const std::optional<KorvaneProfile>& profile);
    const std::optional<KorvaneProfile>& profile() const { return m_profile; }

    // The store's feedback when it is about `profile`, else none.
    static std::optional<KorvaneProfileTestFeedback>
    profileFeedback(const std::optional<KorvaneProfile>& profile,
                    const std::optional<KorvaneProfileTestFeedback>& feedback);
    // The banner for the profile and its own feedback; none when nothing needs saying.
    static std::optional<KorvaneHealthBanner> banner(const std::optional<KorvaneProfile>& profile,
                                                     const std::optional<KorvaneProfileTestFeedback>& profileFeedback);
    // The "Login required" sentence: the status error when there is a real one, else a sentence
    // naming the profile.
    static QString statusMessage(const KorvaneProfile& profile);
    // The "Connection Issue" sentence: the status error when there is a real one, else that the
    // profile is not connected, with its backend state.
    static QString issueMessage(const KorvaneProfile& profile);

    KorvaneHealthMetric* statusMetric() const { return m_status; }
    KorvaneHealthMetric* backendMetric() const { return m_backend; }
    KorvaneHealthMetric* checkedMetric() const { return m_checked; }
    QPushButton* testButton() const { return m_test; }
    KorvaneProfileConnectionBadge* badge() const { return m_badge; }
    KorvaneProfileHealthBanner* bannerView() const { return m_banner; }

    // Whether the connection test's button (or verdict) sits on a row of its own below the
    // metrics: where the bar is too narrow to show every title and value whole beside it, each
    // measured with the widest text it may show, so that the choice follows the width alone.
    bool isTwoRows() const { return m_twoRows; }
    // Whether the metrics stand one under the other: where the bar is too narrow to show them
    // whole side by side (the test is then below them too).
    bool isStacked() const { return m_stacked; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFromStore();
    // The width the metrics need to show every title and the widest value each may show whole,
    // with no gaps.
    int metricsWidth() const;
    // The width the test's button needs in either of its looks, or its badge with any verdict.
    int testWidth();
    // One row or two, and the gaps, from the bar's width.
    void arrange();
    void runRemedy(KorvaneHealthBannerAction::Remedy remedy);

    QPointer<KorvaneStore> m_store;
    std::optional<KorvaneProfile> m_profile;
    // The profiles whose login, started here, has not finished.
    QSet<QString> m_loggingIn;
    KorvaneHealthMetric* m_status = nullptr;
    KorvaneHealthMetric* m_backend = nullptr;
    KorvaneHealthMetric* m_checked = nullptr;
    QHBoxLayout* m_row = nullptr;
    QHBoxLayout* m_secondRow = nullptr;
    // The gaps between the metrics, which narrow before a text is shortened.
    QList<QSpacerItem*> m_gaps;
    QWidget* m_actions = nullptr;
    bool m_twoRows = false;
    bool m_stacked = false;
    // The upright lines between the metrics side by side.
    QList<QWidget*> m_dividers;
    QPushButton* m_test = nullptr;
    // Never shown: measures the test's button in the looks it does not have now.
    std::unique_ptr<QPushButton> m_measure;
    KorvaneProfileConnectionBadge* m_badge = nullptr;
    KorvaneProfileHealthBanner* m_banner = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
