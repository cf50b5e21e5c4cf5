#pragma once

#include "KorvaneLoginPrompt.h"

#include <QSize>
#include <QString>

#include <optional>

// Where the new-connection wizard is: its form, a working step with a spinner, the approval
// card of a login, a created profile whose login did not start in time, or a failed creation.
// Each stage asks the panel for its own content size.
struct KorvaneNewProfileStage {
    enum class Kind { form, working, approve, loginPending, failed };

    Kind kind = Kind::form;
    // working: the step's title and its detail, if any.
    QString title;
    std::optional<QString> detail;
    // approve: the login to approve.
    std::optional<KorvaneLoginPrompt> prompt;
    // loginPending: the profile's name, and why the router restart after its creation failed
    // (the store's sentence); none when the restart went through.
    QString profileName;
    std::optional<QString> routerRestartFailure;
    // failed: the store's sentence.
    QString message;

    bool operator==(const KorvaneNewProfileStage&) const = default;

    static KorvaneNewProfileStage form() { return {}; }
    static KorvaneNewProfileStage working(const QString& title, std::optional<QString> detail = std::nullopt)
    {
        KorvaneNewProfileStage stage;
        stage.kind = Kind::working;
        stage.title = title;
        stage.detail = std::move(detail);
        return stage;
    }
    static KorvaneNewProfileStage approve(const KorvaneLoginPrompt& prompt)
    {
        KorvaneNewProfileStage stage;
        stage.kind = Kind::approve;
        stage.prompt = prompt;
        return stage;
    }
    static KorvaneNewProfileStage loginPending(const QString& profileName, std::optional<QString> routerRestartFailure)
    {
        KorvaneNewProfileStage stage;
        stage.kind = Kind::loginPending;
        stage.profileName = profileName;
        stage.routerRestartFailure = std::move(routerRestartFailure);
        return stage;
    }
    static KorvaneNewProfileStage failed(const QString& message)
    {
        KorvaneNewProfileStage stage;
        stage.kind = Kind::failed;
        stage.message = message;
        return stage;
    }

    // The panel content size this stage asks for.
    QSize size() const
    {
        switch (kind) {
        case Kind::form:
            return {690, 760};
        case Kind::working:
            return {460, 260};
        case Kind::approve:
            return {484, 560};
        case Kind::loginPending:
            return {460, 320};
        case Kind::failed:
            return {460, 300};
        }
        return {690, 760};
    }

    // The working steps' fixed texts.
    static KorvaneNewProfileStage creating() { return working(QStringLiteral("Creating profile\u2026")); }
    static KorvaneNewProfileStage restarting()
    {
        return working(QStringLiteral("Restarting router\u2026"),
                       QStringLiteral("Activating the new profile. Your other connections will briefly drop and reconnect."));
    }
    static KorvaneNewProfileStage startingLogin()
    {
        return working(QStringLiteral("Starting login\u2026"), QStringLiteral("Waiting for the tailnet to come up\u2026"));
    }
};
