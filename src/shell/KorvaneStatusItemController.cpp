#include "KorvaneStatusItemController.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneMenuBarImage.h"
#include "KorvaneMenuPresentation.h"
#include "KorvanePlainText.h"
#include "KorvaneScreenFit.h"
#include "KorvaneStore.h"
#include "KorvaneTrayBarColors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> refreshAfterOpening(QPointer<KorvaneStore> store)
{
    if (!store)
        co_return;
    co_await store->refresh();
}

} // namespace

KorvaneSystemTrayIcon::KorvaneSystemTrayIcon(QObject* parent) : KorvaneTrayIconing(parent)
{
    connect(&m_icon, &QSystemTrayIcon::activated, this, &KorvaneTrayIconing::activated);
}

KorvanePopoverWindow::KorvanePopoverWindow(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(u"popover"_s);
    setWindowTitle(u"Korvane"_s);
    // A click outside closes the popover and goes no further, so the click on the tray icon that
    // closes it does not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
}

void KorvanePopoverWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit hidden();
}

KorvaneStatusItemController::KorvaneStatusItemController(KorvaneStore& store, KorvaneAppPreferences& preferences,
                                                         KorvanePresenters presenters, KorvaneStatusItemActions actions,
                                                         std::unique_ptr<KorvaneTrayIconing> tray, QObject* parent)
    : QObject(parent), m_store(&store), m_preferences(&preferences), m_actions(std::move(actions)),
      m_tray(tray ? std::move(tray) : std::make_unique<KorvaneSystemTrayIcon>())
{
    m_presentation = new KorvaneMenuPresentation(this);

    // Every command holds the controller weakly.
    const QPointer<KorvaneStatusItemController> self(this);
    KorvaneMenuActions menuActions;
    menuActions.dismissMenu = [self] {
        if (self)
            self->closePopover();
    };
    menuActions.openSettings = [self] {
        if (!self)
            return;
        self->closePopover();
        if (self->m_actions.openSettings)
            self->m_actions.openSettings();
    };
    menuActions.openSettingsSection = [self](const KorvaneSettingsSelection& section) {
        if (!self)
            return;
        self->closePopover();
        if (self->m_actions.openSettingsSection)
            self->m_actions.openSettingsSection(section);
    };
    menuActions.requestQuit = [self] {
        if (!self)
            return;
        self->closePopover();
        if (self->m_actions.requestQuit)
            self->m_actions.requestQuit();
    };

    m_popover = new KorvanePopoverWindow;
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuView = new KorvaneMenuView(&store, m_presentation, std::move(menuActions), std::move(presenters), m_popover);
    layout->addWidget(m_menuView);
    // A row or the banner that takes another size after the popover was measured.
    connect(m_menuView, &KorvaneMenuView::naturalHeightChanged, this, [this] {
        if (isPopoverShown())
            fitPopoverToContent();
    });
    connect(m_popover, &KorvanePopoverWindow::hidden, this, [this] { m_sinceHidden.start(); });
    // A screen that changes under the open popover (a new resolution, a monitor unplugged): the
    // popover is measured and placed again on the screen the icon is on now.
    korvaneWatchScreens(this, [this] {
        if (isPopoverShown())
            fitPopoverToContent();
    });

    m_menu = new QMenu;
    m_menu->setObjectName(u"statusItem.menu"_s);

    connect(m_tray.get(), &KorvaneTrayIconing::activated, this, &KorvaneStatusItemController::handleActivation);
    connect(&store, &KorvaneStore::aboutToChange, this, &KorvaneStatusItemController::scheduleStoreDrivenUpdate);
    // A pulse step changes the icon's brightness and nothing else.
    connect(&store, &KorvaneStore::menuBarPulseChanged, this, &KorvaneStatusItemController::updateIcon);
    // The icon draws in the bar's colours, as the tray or the desktop tells them, else in the
    // palette's: redraw when any of them changes.
    m_barColors = new KorvaneTrayBarColors(this);
    connect(m_barColors, &KorvaneTrayBarColors::changed, this, &KorvaneStatusItemController::scheduleIconUpdate);
    qApp->installEventFilter(this);

    updateStatusButton();
    m_tray->setVisible(true);
    // Showing the icon may be when Qt first looks for the tray, and its watch of the tray's
    // manager window replaces the colours' watch made above: read (and watch) again.
    scheduleIconUpdate();
}

KorvaneStatusItemController::~KorvaneStatusItemController()
{
    invalidate();
    delete m_menu;
    delete m_popover;
}

bool KorvaneStatusItemController::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

void KorvaneStatusItemController::invalidate()
{
    if (m_invalidated)
        return;
    m_invalidated = true;
    closePopover();
    if (m_menu)
        m_menu->close();
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    if (qApp)
        qApp->removeEventFilter(this);
    disconnect(m_tray.get(), nullptr, this, nullptr);
    m_tray->setVisible(false);
}

QString KorvaneStatusItemController::optionsMenuTitle(const KorvaneAppPreferences& preferences)
{
    if (preferences.settingsShortcut())
        return tr("Open Options… (%1)").arg(preferences.settingsShortcutTitle());
    return tr("Open Options…");
}

void KorvaneStatusItemController::updateStatusButton()
{
    if (m_invalidated || !m_store)
        return;
    updateIcon();
    const QString toolTip = u"Korvane — "_s + m_store->statusTitle();
    if (m_shownToolTip == toolTip)
        return;
    m_shownToolTip = toolTip;
    m_tray->setToolTip(toolTip);
}

void KorvaneStatusItemController::updateIcon()
{
    if (m_invalidated || !m_store)
        return;
    const KorvaneTrayBar bar = m_barColors->bar(QGuiApplication::palette());
    const KorvaneMenuBarIcon state = m_store->menuBarIcon();
    // Only the busy icon is drawn at the pulse's brightness.
    const DrawnIcon wanted{state, state == KorvaneMenuBarIcon::busy ? m_store->menuBarPulse() : 1.0, bar};
    if (m_drawnIcon == wanted)
        return;
    m_drawnIcon = wanted;
    m_tray->setIcon(KorvaneMenuBarImage::icon(state, m_store->menuBarPulse(), bar));
}

void KorvaneStatusItemController::scheduleStoreDrivenUpdate()
{
    if (m_storeUpdateScheduled)
        return;
    m_storeUpdateScheduled = true;
    // Runs after the change that announced itself has landed, so it reads the new state.
    QTimer::singleShot(0, this, [this] {
        m_storeUpdateScheduled = false;
        updateStatusButton();
        if (isPopoverShown())
            updatePopoverLayout();
    });
}

bool KorvaneStatusItemController::eventFilter(QObject* watched, QEvent* event)
{
    // A new theme may come with a new tray, or new tray colours.
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        scheduleIconUpdate();
    return QObject::eventFilter(watched, event);
}

void KorvaneStatusItemController::scheduleIconUpdate()
{
    if (m_iconUpdateScheduled)
        return;
    m_iconUpdateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_barColors->reread(); // a change it finds is drawn just below
        m_iconUpdateScheduled = false;
        updateIcon();
    });
}

void KorvaneStatusItemController::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    if (m_invalidated)
        return;
    switch (reason) {
    case QSystemTrayIcon::Context:
        showContextMenu(QCursor::pos());
        break;
    case QSystemTrayIcon::Trigger:
        if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
            showContextMenu(QCursor::pos());
        else
            togglePopover();
        break;
    default:
        break;
    }
}

void KorvaneStatusItemController::togglePopover()
{
    if (isPopoverShown()) {
        closePopover();
        return;
    }
    // The popover closes itself on the press that lands on the icon; that same click must not
    // open it again.
    if (m_sinceHidden.isValid() && m_sinceHidden.elapsed() < reopenGuardMilliseconds)
        return;
    showPopover();
}

void KorvaneStatusItemController::closePopover()
{
    if (isPopoverShown())
        m_popover->close();
}

QRect KorvaneStatusItemController::anchorRect() const
{
    const QRect icon = m_tray->geometry();
    if (icon.isValid() && !icon.isEmpty())
        return icon;
    return QRect(QCursor::pos(), QSize(1, 1));
}

std::optional<QRect> KorvaneStatusItemController::availableGeometry() const
{
    if (m_testAvailable)
        return m_testAvailable;
    QScreen* screen = QGuiApplication::screenAt(anchorRect().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

void KorvaneStatusItemController::updatePopoverLayout()
{
    m_menuView->updateFromStore();
    fitPopoverToContent();
}

void KorvaneStatusItemController::fitPopoverToContent()
{
    const auto available = availableGeometry();
    // Never wider than the screen (a small screen at a large scale): the content is laid out in its
    // width.
    if (available)
        m_menuView->setAvailableWidth(available->width());
    m_presentation->update(m_menuView->naturalHeight(), available);
    const QSize size(m_menuView->shownWidth(), qMax(1, qRound(m_presentation->viewportHeight())));
    const QRect geometry =
        available ? popoverGeometry(anchorRect(), size, *available) : QRect(anchorRect().bottomLeft(), size);
    m_popover->setFixedSize(size);
    m_popover->setGeometry(geometry);
}

QRect KorvaneStatusItemController::popoverGeometry(const QRect& anchor, const QSize& size, const QRect& available)
{
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.bottom() + 1 + popoverGap;
    // At the bottom of the screen the popover opens over the icon.
    const bool fitsBelow = y + size.height() <= available.bottom() + 1;
    if (!fitsBelow && anchor.center().y() > available.center().y())
        y = anchor.top() - popoverGap - size.height();
    x = qBound(available.left(), x, qMax(available.left(), available.right() + 1 - size.width()));
    y = qBound(available.top(), y, qMax(available.top(), available.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void KorvaneStatusItemController::showPopover()
{
    if (m_invalidated || !m_store)
        return;
    updatePopoverLayout();
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
    // The popover shows fresh state shortly after it opens.
    refreshAfterOpening(m_store);
}

void KorvaneStatusItemController::showContextMenu(const QPoint& position)
{
    if (m_invalidated)
        return;
    m_menu->clear();
    const QPointer<KorvaneStatusItemController> self(this);
    m_menu->addAction(KorvanePlainText::mnemonicSafe(optionsMenuTitle(*m_preferences)), this, [self] {
        if (!self)
            return;
        self->closePopover();
        if (self->m_actions.openSettings)
            self->m_actions.openSettings();
    });
    m_menu->addAction(tr("About Korvane"), this, [self] {
        if (!self)
            return;
        self->closePopover();
        if (self->m_actions.openSettingsSection)
            self->m_actions.openSettingsSection(KorvaneSettingsSelection::about());
    });
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit Korvane…"), this, [self] {
        if (!self)
            return;
        self->closePopover();
        if (self->m_actions.requestQuit)
            self->m_actions.requestQuit();
    });
    m_menu->popup(position);
}

#include "moc_KorvaneStatusItemController.cpp"
