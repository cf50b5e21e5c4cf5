/*
 * Shows the store's status title and last action message in one centred label. Store signals run
 * update(), which rebuilds the whole text, and showWindow() brings the window to the front.
 */
#include "KorvanePlaceholderSettingsWindow.h"

#include "KorvaneMenuAppDelegate.h"
#include "KorvaneStore.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

KorvanePlaceholderSettingsWindow::KorvanePlaceholderSettingsWindow(KorvaneStore& store) : m_store(store)
{
    // A top-level widget without a parent, so nothing else in Qt's object tree deletes it; the
    // destructor does.
    auto* window = new QWidget;
    window->setObjectName(u"settings.window"_s);
    window->setWindowTitle(KorvaneMenuAppDelegate::settingsWindowTitle);
    window->resize(640, 620);
    auto* layout = new QVBoxLayout(window);
    auto* status = new QLabel(window);
    status->setObjectName(u"settings.status"_s);
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    layout->addWidget(status);
    m_window = window;
    m_status = status;

    // The label is the context object, so these connections end with the window and the captured
    // this is not used after it.
    QObject::connect(&store, &KorvaneStore::serviceStateChanged, status, [this] { update(); });
    QObject::connect(&store, &KorvaneStore::routerNeedsRestartChanged, status, [this] { update(); });
    QObject::connect(&store, &KorvaneStore::lastActionMessageChanged, status, [this] { update(); });
    // The window has no pages yet, so a page asked for is taken and dropped.
    QObject::connect(&store, &KorvaneStore::requestedSettingsSectionChanged, status, [this] {
        // Clearing the request may raise this signal again; the check ends that second round.
        if (m_store.requestedSettingsSection())
            m_store.setRequestedSettingsSection(std::nullopt);
    });
    update();
}

KorvanePlaceholderSettingsWindow::~KorvanePlaceholderSettingsWindow()
{
    // The QPointer is null if the window is already gone, and deleting null does nothing.
    delete m_window.data();
}

void KorvanePlaceholderSettingsWindow::showWindow()
{
    if (m_store.requestedSettingsSection())
        m_store.setRequestedSettingsSection(std::nullopt);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KorvanePlaceholderSettingsWindow::update()
{
    QString text = u"Korvane \u2014 "_s + m_store.statusTitle();
    if (!m_store.lastActionMessage().isEmpty())
        text += u"\n\n"_s + m_store.lastActionMessage();
    m_status->setText(text);
}
