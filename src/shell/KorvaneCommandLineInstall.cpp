/*
 * Runs the command-line tool's installer in a coroutine and turns its state into the row's texts.
 * install() raises the busy flag and emits changed(); when the coroutine resumes, its callback
 * stores the new state and outcome and emits changed() again. The text getters compute from the
 * current fields, so a listener has to read them again after each signal.
 */
#include "KorvaneCommandLineInstall.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Parameters are taken by value so that they live in the coroutine frame: the shared pointer keeps
// the installer alive even if the owner is destroyed meanwhile.
QCoro::Task<> runInstall(QPointer<KorvaneCommandLineInstall> self,
                         std::shared_ptr<KorvaneCLICommandLineInstaller> installer,
                         std::function<void(KorvaneCLICommandLineInstaller::InstallResult)> finish)
{
    const auto result = co_await installer->install();
    // finish captures a bare this, so it may run only while the owner exists; otherwise the result
    // is dropped.
    if (!self)
        co_return;
    finish(result);
}

} // namespace

KorvaneCommandLineInstall::KorvaneCommandLineInstall(std::shared_ptr<KorvaneCLICommandLineInstaller> installer,
                                                     QObject* parent)
    : QObject(parent), m_installer(std::move(installer))
{
}

void KorvaneCommandLineInstall::refreshState()
{
    const InstallState state = m_installer->currentState();
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
}

void KorvaneCommandLineInstall::install()
{
    if (m_isInstalling || m_state.kind == InstallState::Kind::unavailable)
        return;
    // Set before the signal, so an install() call from a changed() handler returns at the guard
    // above.
    m_isInstalling = true;
    m_resultMessage.clear();
    emit changed();
    QPointer<KorvaneCommandLineInstall> self = this;
    runInstall(self, m_installer, [this](KorvaneCLICommandLineInstaller::InstallResult result) {
        m_isInstalling = false;
        // Read again after a failure too, since the result alone does not tell the state.
        m_state = m_installer->currentState();
        if (result) {
            m_resultIsError = false;
            m_resultMessage = installedMessage;
        } else {
            m_resultIsError = true;
            m_resultMessage = result.error().description();
        }
        emit changed();
    });
}

QString KorvaneCommandLineInstall::statusDescription() const
{
    switch (m_state.kind) {
    case InstallState::Kind::unavailable:
        return u"Unavailable \u2014 the CLI is not bundled with this build."_s;
    case InstallState::Kind::notInstalled:
        return u"Not installed."_s;
    case InstallState::Kind::installed:
        return u"Installed at "_s + m_installer->linkPath() + u"."_s;
    case InstallState::Kind::installedElsewhere:
        return u"Installed (different location): "_s + m_state.path + u"."_s;
    }
    return {};
}

QString KorvaneCommandLineInstall::buttonTitle() const
{
    if (m_isInstalling)
        return u"Installing..."_s;
    if (m_state.kind == InstallState::Kind::installed || m_state.kind == InstallState::Kind::installedElsewhere)
        return u"Reinstall"_s;
    return u"Install command-line tool"_s;
}

bool KorvaneCommandLineInstall::isButtonEnabled() const
{
    return !m_isInstalling && m_state.kind != InstallState::Kind::unavailable;
}

#include "moc_KorvaneCommandLineInstall.cpp"
