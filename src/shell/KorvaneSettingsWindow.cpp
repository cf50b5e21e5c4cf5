#include "KorvaneSettingsWindow.h"

#include "KorvaneBundleResources.h"
#include "KorvaneCLICommandLineInstaller.h"
#include "KorvaneCoalescedUpdate.h"
#include "KorvaneCommandLineInstall.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneMenuAppDelegate.h"
#include "KorvaneScreenFit.h"
#include "KorvaneWindowForward.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

// The window's minimum size is the least room its content needs (where the screen is too short for
// that, with room for the vertical scroll bar beside it). It follows the content once its layout
// has settled after a change (another page, the profile column shown or hidden), and the screen.
class FollowNarrowestSize final : public QObject {
public:
    FollowNarrowestSize(QScrollArea* window, KorvaneSettingsWindowView* view, KorvaneScreenFit* fit)
        : QObject(view), m_window(window), m_view(view), m_fit(fit), m_update(this, [this] { follow(); })
    {
        view->installEventFilter(this);
        connect(fit, &KorvaneScreenFit::fitted, this, &FollowNarrowestSize::schedule);
        follow();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            schedule();
        return false;
    }

private:
    void schedule() { m_update.schedule(); }
    void follow()
    {
        QSize minimum = m_view->narrowestSize();
        const QSize room = m_fit->room();
        if (room.isValid() && minimum.height() > room.height())
            minimum.rwidth() += m_window->verticalScrollBar()->sizeHint().width();
        m_fit->setPreferredSize(minimum);
    }

    QScrollArea* m_window;
    KorvaneSettingsWindowView* m_view;
    KorvaneScreenFit* m_fit;
    KorvaneCoalescedUpdate m_update;
};

// The top-level window: closing it only hides it.
class SettingsTopLevel final : public QScrollArea {
public:
    SettingsTopLevel()
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        // It scrolls only a window smaller than its content; the keyboard starts inside it.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Tab scrolls to the control the keyboard moves to; the keyboard handed on from a control
    // disabled or hidden (Save, while it saves) scrolls nothing.
    bool focusNextPrevChild(bool next) override
    {
        if (korvaneKeyboardLeavesAControlGone())
            return QWidget::focusNextPrevChild(next);
        return QScrollArea::focusNextPrevChild(next);
    }
};

} // namespace

KorvaneSettingsWindow::KorvaneSettingsWindow(KorvaneStore& store, KorvaneAppPreferences& preferences,
                                             KorvaneUpdating& updater, const KorvanePresenters& presenters,
                                             KorvaneGlobalHotKeyController* hotKeyController,
                                             KorvaneSettingsPages pages,
                                             std::shared_ptr<KorvaneCLICommandLineInstaller> installer)
    : m_presenters(presenters)
{
    if (!installer)
        installer = std::make_shared<KorvaneCLICommandLineInstaller>(KorvaneBundleResources::ofApplication());
    m_install = std::make_unique<KorvaneCommandLineInstall>(std::move(installer));

    auto* window = new SettingsTopLevel;
    window->setObjectName(u"settings.window"_s);
    window->setWindowTitle(KorvaneMenuAppDelegate::settingsWindowTitle);
    window->setWidgetResizable(true);
    window->setFrameShape(QFrame::NoFrame);

    KorvaneSettingsPageContext context{store,      preferences,     updater, m_presenters, hotKeyController,
                                       *m_install, {}};
    auto* view = new KorvaneSettingsWindowView(context, std::move(pages));
    window->setWidget(view);
    m_window = window;
    m_view = view;

    // Never larger than the screen's available area, its frame and title bar included. On a
    // smaller screen, or in a window the user made smaller, the pages take the room there is,
    // down to what their layouts need: a narrower window lays them out in its width (their forms
    // and rows give way, the sidebar shows its symbols alone), a shorter one keeps their save bars
    // in sight below their own scrolling parts. The user cannot make the window smaller than
    // that; only a screen too small for it makes the window's content scroll.
    window->resize(contentSize);
    auto* fit = KorvaneScreenFit::attach(window, KorvaneScreenFit::Sizing::minimum, view->narrowestSize());
    fit->centerOn(QGuiApplication::primaryScreen());
    new FollowNarrowestSize(window, view, fit);
}

KorvaneSettingsWindow::~KorvaneSettingsWindow()
{
    delete m_window.data();
}

void KorvaneSettingsWindow::askBeforeQuitting(std::function<void()> quit)
{
    if (!m_view || !m_view->unsavedInputPage()) {
        quit();
        return;
    }
    // The question belongs to the window, which comes forward for it, closed or not.
    showWindow();
    m_view->askBeforeQuitting(std::move(quit));
}

void KorvaneSettingsWindow::showWindow()
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (KorvaneScreenFit* fit = KorvaneScreenFit::of(m_window))
            fit->centerOn(QGuiApplication::primaryScreen());
    }
    // A window already shown takes the request at once; a new one takes it after its first refresh.
    korvaneBringWindowForward(m_window);
}
