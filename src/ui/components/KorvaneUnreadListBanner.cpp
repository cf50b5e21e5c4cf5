#include "KorvaneUnreadListBanner.h"

#include "KorvaneLabel.h"
#include "KorvaneServiceErrorBanner.h"
#include "KorvaneServiceState.h"

KorvaneUnreadListBanner::KorvaneUnreadListBanner(QWidget* parent)
    : KorvaneWarningBanner(QString(), QString(), std::nullopt, std::nullopt, parent)
{
    setVisible(false);
}

void KorvaneUnreadListBanner::setUnread(const KorvaneServiceState& state, const QString& message)
{
    // A list the service failed to give while it runs is an error of the service's answer.
    titleLabel()->setPlainText(state.isError() ? KorvaneServiceErrorBanner::heading(state)
                                               : KorvaneServiceErrorBanner::heading(KorvaneServiceState::unreadableAnswer()));
    textLabel()->setPlainText(message);
    setVisible(!message.isEmpty());
}

#include "moc_KorvaneUnreadListBanner.cpp"
