#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneNewProfileStage.h"
#include "KorvaneProfileDraft.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class KorvaneFormField;
class KorvaneLabel;
class KorvaneProfileAppearancePicker;
class KorvaneProminentButton;
class KorvaneStore;
class KorvaneSuffixTokenField;
class QAbstractButton;
class QCheckBox;
class QStackedLayout;

// The new-connection wizard: the form of a new profile, then the working steps while the store
// creates the profile and restarts the router, then the profile's login (its approval card, or a
// note that the login did not start in time), or the failed creation with a way back to the
// form. It lives in its own panel (KorvaneNewProfilePresenter), which hands it two actions: one
// that closes the panel and one that tells the panel a new stage is shown. The form and the working
// steps are exactly their stage's size where the screen has room (on a shorter screen the form's
// fields scroll above its buttons); the approval card, the created profile's note and the failed
// creation are their stage's width and as tall as their content at that width, which they follow
// when it changes (an error shown), so that no blank space stands under their buttons.
//
// The work that "Continue" and "Retry login" start does not belong to the view: it goes on when
// the panel is closed and then shows nothing, and it never closes any panel but this one.
class KorvaneNewProfileModalView : public QWidget {
    Q_OBJECT

public:
    using CloseAction = std::function<void()>;
    using ResizeAction = std::function<void(QSize)>;

    // How many times a login is started before the wizard gives up, and the wait between them.
    static constexpr int loginAttempts = 3;
    static constexpr std::chrono::milliseconds loginRetryInterval{2000};

    KorvaneNewProfileModalView(KorvaneStore& store, CloseAction closeAction, ResizeAction resize,
                               KorvaneProfileDraft draft, QWidget* parent = nullptr);

    const KorvaneNewProfileStage& stage() const { return m_stage; }
    const KorvaneProfileDraft& draft() const { return m_draft; }
    // Whether the form holds what the user entered and has not sent to the store: the draft
    // differs from the one the wizard opened with, and no creation has taken it (the form, or a
    // failed creation that leads back to it).
    bool holdsUnsavedInput() const;

    // Whether "Continue" is enabled now: the draft is ready and no note stands against it.
    bool canContinue() const;
    // "Continue": nothing unless the form shows and may continue; otherwise shows "Creating
    // profile…" and starts the creation, the router restart and the login.
    void saveAndContinue();

    // Shows a stage, asking the panel for its size when that changes. The wizard's own steps go
    // through it; the gallery uses it to picture one stage.
    void setStage(const KorvaneNewProfileStage& stage);

    // The stage's content size: the stage's own, or its width and its content's height.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void stageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildFormPage();
    QWidget* buildWorkingPage(const KorvaneNewProfileStage& stage);
    QWidget* buildApprovePage(const KorvaneLoginPrompt& prompt);
    QWidget* buildLoginPendingPage(const KorvaneNewProfileStage& stage);
    QWidget* buildFailedPage(const KorvaneNewProfileStage& stage);
    // The shared frame of the failed and login-pending stages.
    QWidget* buildOutcomePage(const QString& objectName, const QString& symbol, bool warning, const QString& title,
                              const QString& text, const std::optional<QString>& extra, const QString& defaultTitle,
                              std::function<void()> defaultAction);

    void applyStageSize();
    void setDraft(const KorvaneProfileDraft& draft);
    void updateForm();
    void closePanel();
    void openLoginPage(const KorvaneLoginPrompt& prompt);

    // The work that outlives the view: every step checks the store and the view again after it
    // waited, keeps going while the store lives and shows its stages only while the view does.
    static QCoro::Task<> runCreation(QPointer<KorvaneNewProfileModalView> view, QPointer<KorvaneStore> store,
                                     KorvaneProfileDraft draft, QString name);
    static QCoro::Task<> attemptLogin(QPointer<KorvaneNewProfileModalView> view, QPointer<KorvaneStore> store,
                                      QString name, int attemptsLeft, std::optional<QString> routerRestartFailure);

    QPointer<KorvaneStore> m_store;
    CloseAction m_close;
    ResizeAction m_resize;
    KorvaneNewProfileStage m_stage;
    KorvaneProfileDraft m_draft;
    const KorvaneProfileDraft m_openedDraft;
    // The prompt whose link the desktop is being asked to open; another press meanwhile does
    // not ask again.
    std::optional<QUuid> m_openingLoginPage;

    QStackedLayout* m_pages = nullptr;
    QWidget* m_formPage = nullptr;
    QWidget* m_stagePage = nullptr;

    KorvaneFormField* m_name = nullptr;
    KorvaneLabel* m_nameNote = nullptr;
    KorvaneFormField* m_displayName = nullptr;
    KorvaneSuffixTokenField* m_suffixes = nullptr;
    KorvaneLabel* m_suffixNote = nullptr;
    KorvaneFormField* m_routes = nullptr;
    KorvaneFormField* m_hostname = nullptr;
    KorvaneLabel* m_hostnameNote = nullptr;
    KorvaneProfileAppearancePicker* m_appearance = nullptr;
    QCheckBox* m_matchRoot = nullptr;
    QCheckBox* m_acceptRoutes = nullptr;
    QAbstractButton* m_tsnet = nullptr;
    QAbstractButton* m_tailscaled = nullptr;
    KorvaneLabel* m_backendNote = nullptr;
    KorvaneProminentButton* m_continue = nullptr;

    KorvaneCoalescedUpdate m_storeUpdate;
};
