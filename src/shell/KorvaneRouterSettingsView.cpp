/*
 * Edits the router's settings beside the app's own preferences, in a scrolling column above a
 * fixed save bar. A preference switch hands its value to the preferences at once, while a text
 * field writes into the router draft held by the store's editors, where it waits for a save or a
 * revert. Change signals from the store, the preferences and the command-line install go through
 * scheduleUpdate(), and updateFromModel() writes the whole state into the widgets. It uses those
 * widgets unchecked, so the constructor builds the sections and the save bar before calling it.
 */
#include "KorvaneRouterSettingsView.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneClampedLabel.h"
#include "KorvaneCommandLineInstall.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSaveKeyboard.h"
#include "KorvaneSettingsLook.h"
#include "KorvaneWrappingRow.h"
#include "KorvaneShortcutPreferenceRow.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneStore.h"
#include "KorvaneSwitch.h"
#include "KorvaneVerticalScrollArea.h"
#include "KorvaneWarningBanner.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// The service row's button, which the row's sentence names when it asks to start the service.
const QString startServiceTitle = u"Start Service"_s;

// The row of one preference switch: title and subtitle on the left, the switch at the trailing
// edge of a 250-pixel column.
QWidget* toggleRow(const QString& title, const QString& subtitle, KorvaneSwitch* toggle, QWidget* parent)
{
    auto* row = new QWidget(parent);
    // Beside the texts where the row has room, under them where it has not.
    auto* layout = new KorvaneWrappingRow(row);
    layout->setSpacing(18 + 18 + 18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new KorvaneLabel(title, TextStyle::subheadline, Role::primary, QFont::Medium, row));
    auto* sub = new KorvaneLabel(subtitle, TextStyle::caption, Role::secondary, {}, row);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    layout->setLead(texts);
    auto* column = KorvaneSettingsLook::trailingColumn(250, row);
    auto* columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addStretch(1);
    // The switch arrives without a parent; from here on the column owns it.
    toggle->setParent(column);
    // The visible title is a separate label, so the switch needs the name itself for screen
    // readers.
    toggle->setAccessibleName(title);
    columnLayout->addWidget(toggle);
    layout->setTrail(column);
    return row;
}

// Puts the content in a holder that carries the margin. Hiding the holder removes the gap together
// with the content; hiding only the content would leave the margin behind.
QWidget* withTopMargin(QWidget* content, int margin, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, margin, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

} // namespace

// Order matters here: the save bar is built before the keyboard helper, which takes its two
// buttons, and the signals are connected before the first updateFromModel(). That first call is
// direct, so the page is filled when the constructor returns.
KorvaneRouterSettingsView::KorvaneRouterSettingsView(KorvaneStore& store, KorvaneAppPreferences& preferences,
                                                     KorvaneCommandLineInstall& commandLineInstall,
                                                     KorvaneGlobalHotKeyController* hotKeyController, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_preferences(preferences)
    , m_install(commandLineInstall)
    , m_hotKeyController(hotKeyController)
{
    setObjectName(u"settings.page"_s);
    setAutoFillBackground(true);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    m_scroll = new KorvaneVerticalScrollArea(this);
    m_scroll->setObjectName(u"settings.scroll"_s);
    // Made without a parent, since the scroll area takes ownership of it in setWidget().
    auto* column = new QWidget;
    column->setObjectName(u"settings.column"_s);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    columnLayout->setSpacing(22);
    columnLayout->addWidget(new KorvaneLabel(u"Settings"_s, TextStyle::title2, Role::primary, QFont::DemiBold, column));
    columnLayout->addWidget(KorvaneSettingsLook::section(u"App"_s, buildAppSection(), column));
    columnLayout->addWidget(KorvaneSettingsLook::section(u"Command Line"_s, buildCommandLineSection(), column));
    columnLayout->addWidget(KorvaneSettingsLook::section(u"Local listeners"_s, buildListenersSection(), column));
    columnLayout->addWidget(KorvaneSettingsLook::section(u"Profile defaults"_s, buildProfileDefaultsSection(), column));
    // Takes up the spare height, so that the sections stay together at the top of a tall window.
    columnLayout->addStretch(1);
    m_scroll->setWidget(column);
    frame->addWidget(m_scroll, 1);
    frame->addWidget(KorvaneSettingsLook::divider(0, this));
    // Added to the outer frame, not to the column, so the bar stays in view however far the
    // sections are scrolled.
    frame->addWidget(buildSaveBar());
    // The keyboard stays with the field the user changed while the save disables the bar.
    m_keyboard = new KorvaneSaveKeyboard(this, column, {m_revert, m_save});
    m_keyboard->watchSaveButton(m_save);

    m_saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // The shortcut works only while the keyboard focus is on this page or a widget inside it.
    m_saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_saveShortcut, &QShortcut::activated, this, [this] {
        // The button's state stands for the whole condition, unsaved changes and no save running,
        // so the shortcut cannot start a save that the button would refuse. The null argument
        // tells save() that no button was pressed.
        if (m_save->isEnabled())
            save(nullptr);
    });

    // Signals ask for an update and do not refresh the page directly. A new model value that
    // updateFromModel() reads needs its signal connected here, or the page keeps showing the old
    // one.
    const auto update = [this] { scheduleUpdate(); };
    connect(&m_store, &KorvaneStore::routerDraftChanged, this, update);
    connect(&m_store, &KorvaneStore::editableConfigChanged, this, update);
    connect(&m_store, &KorvaneStore::isSavingSettingsChanged, this, update);
    connect(&m_store, &KorvaneStore::lastActionMessageChanged, this, update);
    connect(&m_store, &KorvaneStore::serviceStateChanged, this, update);
    connect(&m_store, &KorvaneStore::isStartingServiceChanged, this, update);
    connect(&m_store, &KorvaneStore::isRestartingRouterChanged, this, update);
    connect(&m_store, &KorvaneStore::routerNeedsRestartChanged, this, update);
    connect(&m_store, &KorvaneStore::configChanged, this, update);
    connect(&m_preferences, &KorvaneAppPreferences::launchAtLoginChanged, this, update);
    connect(&m_preferences, &KorvaneAppPreferences::startServiceOnLaunchChanged, this, update);
    connect(&m_preferences, &KorvaneAppPreferences::autoConfigurePACChanged, this, update);
    connect(&m_preferences, &KorvaneAppPreferences::lastErrorChanged, this, update);
    connect(&m_install, &KorvaneCommandLineInstall::changed, this, update);
    // Every change of the automatic-PAC preference is applied, whichever way it went.
    connect(&m_preferences, &KorvaneAppPreferences::autoConfigurePACChanged, this,
            [this] { m_store.autoProxy().applyPreference(); });

    applyShortcutRowLook();
    updateFromModel();
}

// Builds the three switches, the shortcut row and two blocks that come and go: the preferences'
// error and the service row. Texts that depend on the model are left empty here and filled by
// updateFromModel().
QWidget* KorvaneRouterSettingsView::buildAppSection()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_launchAtLogin = new KorvaneSwitch;
    m_launchAtLogin->setObjectName(u"settings.launchAtLogin"_s);
    connect(m_launchAtLogin, &KorvaneSwitch::toggleRequested, this, [this](bool on) {
        m_preferences.setLaunchAtLogin(on);
        // Whatever the autostart entry holds now, also when the write was refused.
        m_launchAtLogin->setChecked(m_preferences.launchAtLogin());
    });
    layout->addWidget(toggleRow(u"Launch at login"_s, u"Open Korvane automatically after you sign in."_s,
                                m_launchAtLogin, content));
    layout->addWidget(KorvaneSettingsLook::divider(12, content));

    m_startService = new KorvaneSwitch;
    m_startService->setObjectName(u"settings.startServiceOnLaunch"_s);
    // Only passes the wish on. The state the switch shows is read back from the preferences in
    // updateFromModel(), which their change signal asks for; the automatic-PAC switch below works
    // the same way.
    connect(m_startService, &KorvaneSwitch::toggleRequested, this,
            [this](bool on) { m_preferences.setStartServiceOnLaunch(on); });
    layout->addWidget(toggleRow(u"Start Korvane service on app launch"_s,
                                u"Starts the local routing service when the tray app opens."_s, m_startService,
                                content));
    layout->addWidget(KorvaneSettingsLook::divider(12, content));

    m_autoPAC = new KorvaneSwitch;
    m_autoPAC->setObjectName(u"settings.autoConfigurePAC"_s);
    connect(m_autoPAC, &KorvaneSwitch::toggleRequested, this,
            [this](bool on) { m_preferences.setAutoConfigurePAC(on); });
    layout->addWidget(toggleRow(u"Configure system PAC automatically"_s,
                                u"Keeps the desktop's proxy setting pointed at Korvane proxy.pac."_s, m_autoPAC,
                                content));
    layout->addWidget(KorvaneSettingsLook::divider(12, content));

    m_shortcutRow = new KorvaneShortcutPreferenceRow(m_preferences, m_hotKeyController, content);
    layout->addWidget(m_shortcutRow);

    // The block holds its divider as well as the line, so hiding it when there is no error leaves
    // no stray divider under the shortcut row. The service block below is built the same way.
    m_errorBlock = new QWidget(content);
    auto* errorLayout = new QVBoxLayout(m_errorBlock);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(0);
    errorLayout->addWidget(KorvaneSettingsLook::divider(12, m_errorBlock));
    // The object name speaks of the login item, but the text is whatever the preferences'
    // lastError() holds.
    m_errorLine = new KorvaneLabel(QString(), TextStyle::caption, Role::red, {}, m_errorBlock);
    m_errorLine->setObjectName(u"settings.loginItemError"_s);
    m_errorLine->setWordWrap(true);
    errorLayout->addWidget(withTopMargin(m_errorLine, 12, m_errorBlock));
    layout->addWidget(m_errorBlock);

    m_serviceBlock = new QWidget(content);
    m_serviceBlock->setObjectName(u"settings.serviceRow"_s);
    auto* serviceLayout = new QVBoxLayout(m_serviceBlock);
    serviceLayout->setContentsMargins(0, 0, 0, 0);
    serviceLayout->setSpacing(0);
    serviceLayout->addWidget(KorvaneSettingsLook::divider(12, m_serviceBlock));
    auto* serviceRow = new QWidget(m_serviceBlock);
    auto* serviceRowLayout = new QHBoxLayout(serviceRow);
    serviceRowLayout->setContentsMargins(0, 12, 0, 0);
    serviceRowLayout->setSpacing(14);
    auto* serviceTexts = new QVBoxLayout;
    serviceTexts->setSpacing(4);
    serviceTexts->addWidget(
        new KorvaneLabel(u"Korvane service"_s, TextStyle::subheadline, Role::primary, QFont::Medium, serviceRow));
    m_serviceDetail = new KorvaneLabel(QString(), TextStyle::caption, Role::secondary, {}, serviceRow);
    m_serviceDetail->setObjectName(u"settings.serviceDetail"_s);
    m_serviceDetail->setWordWrap(true);
    serviceTexts->addWidget(m_serviceDetail);
    // The stretch gives the texts the spare width and leaves the button at its own size.
    serviceRowLayout->addLayout(serviceTexts, 1);
    m_startServiceButton = new KorvaneProminentButton(startServiceTitle, serviceRow);
    m_startServiceButton->setObjectName(u"settings.startService"_s);
    // The button is not disabled here; that follows from the store's isStartingService() on the
    // next update.
    connect(m_startServiceButton, &QPushButton::clicked, this, [this] { m_store.startRouter(); });
    serviceRowLayout->addWidget(m_startServiceButton);
    serviceLayout->addWidget(serviceRow);
    layout->addWidget(m_serviceBlock);
    return content;
}

// Builds a row with two changing lines under the fixed description: the install's current status,
// and the result of the last attempt, which is hidden while its message is empty. The button's
// title and enabled state come from the install object too.
QWidget* KorvaneRouterSettingsView::buildCommandLineSection()
{
    auto* content = new QWidget;
    auto* layout = new KorvaneWrappingRow(content);
    layout->setSpacing(18 + 18 + 18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new KorvaneLabel(u"Install command-line tool"_s, TextStyle::subheadline, Role::primary,
                                      QFont::Medium, content));
    auto* description = new KorvaneLabel(
        u"Link the bundled korvane CLI into /usr/local/bin so you can run it from any terminal."_s,
        TextStyle::caption, Role::secondary, {}, content);
    description->setWordWrap(true);
    texts->addWidget(description);
    m_cliStatus = new KorvaneLabel(QString(), TextStyle::caption, Role::secondary, {}, content);
    m_cliStatus->setObjectName(u"settings.cli.status"_s);
    m_cliStatus->setWordWrap(true);
    texts->addWidget(withTopMargin(m_cliStatus, 2, content));
    m_cliResult = new KorvaneLabel(QString(), TextStyle::caption, Role::green, {}, content);
    m_cliResult->setObjectName(u"settings.cli.result"_s);
    m_cliResult->setWordWrap(true);
    texts->addWidget(withTopMargin(m_cliResult, 2, content));
    layout->setLead(texts);
    auto* column = KorvaneSettingsLook::trailingColumn(250, content);
    auto* columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addStretch(1);
    m_cliButton = new KorvaneProminentButton({}, column);
    m_cliButton->setObjectName(u"settings.cli.install"_s);
    // The outcome is not read here: the install's changed signal asks for an update, which shows
    // the new status, result and button title.
    connect(m_cliButton, &QPushButton::clicked, this, [this] { m_install.install(); });
    // Aligned to the top because the texts beside it grow when they wrap or when a result appears;
    // centred, the button would move with them.
    columnLayout->addWidget(m_cliButton, 0, Qt::AlignTop);
    layout->setTrail(column, Qt::AlignTop);
    return content;
}

// Makes one field bound to one string member of the draft. The member pointer serves both
// directions: the edit handler writes through it, and updateFromModel() reads through it by way of
// m_fields. A further setting therefore needs only one more call with its own key and member.
QWidget* KorvaneRouterSettingsView::routerField(const QString& key, const QString& title, const QString& subtitle,
                                                QString KorvaneRouterSettingsDraft::*field)
{
    auto* formField = new KorvaneFormField(title, subtitle, m_store.editors().routerDraft().*field);
    // The prefix and key form the name that the lookup by key searches for: "httpProxy" gives
    // "settings.router:httpProxy". Keys must therefore differ from each other.
    formField->setObjectName(u"settings.router:"_s + key);
    connect(formField, &KorvaneFormField::textEdited, this, [this, formField, field](const QString& text) {
        // Tells the keyboard helper which editor was changed last, before the draft changes and
        // its signal asks for an update.
        m_keyboard->changed(formField->editor());
        // Starts from a copy of the current draft and replaces one member, so edits already made
        // in the other fields are kept when the whole draft is set.
        KorvaneRouterSettingsDraft draft = m_store.editors().routerDraft();
        draft.*field = text;
        m_store.editors().setRouterDraft(draft);
    });
    m_fields.emplace_back(formField, field);
    return formField;
}

// Asks the draft and not the fields. Each edit is written to the draft as it is made, so the
// answer covers text typed a moment ago, without waiting for an update.
bool KorvaneRouterSettingsView::holdsUnsavedInput() const
{
    return m_store.editors().routerDraftHasChanges();
}

bool KorvaneRouterSettingsView::holdsUnsentInput() const
{
    return m_store.editors().routerDraftHoldsUnsentChanges();
}

// Finds the field by its object name anywhere below this page, and returns null for a key that no
// field was built with.
KorvaneFormField* KorvaneRouterSettingsView::routerField(const QString& key) const
{
    return findChild<KorvaneFormField*>(u"settings.router:"_s + key);
}

// Lays three fields out in two columns, so the second cell of the last row stays empty. The
// editable values are the draft's own strings, passed on as typed; nothing is parsed on this page.
QWidget* KorvaneRouterSettingsView::buildListenersSection()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new KorvaneWarningBanner(
        u"Advanced network settings"_s,
        u"Change these listener addresses only if you know which local clients, PAC settings, and profile ports "
        u"depend on them. Wrong values can break routing until the router is restarted."_s,
        u"Local listeners documentation"_s, KorvaneSiteLinks::localListenersDocumentation(), content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(16);
    grid->addWidget(routerField(u"httpProxy"_s, u"HTTP proxy"_s, u"Loopback address used by HTTP clients."_s,
                                &KorvaneRouterSettingsDraft::httpProxy),
                    0, 0);
    grid->addWidget(routerField(u"socks5Proxy"_s, u"SOCKS5 proxy"_s, u"Loopback address used by SOCKS5 clients."_s,
                                &KorvaneRouterSettingsDraft::socks5Proxy),
                    0, 1);
    grid->addWidget(routerField(u"pacListen"_s, u"PAC server"_s, u"Loopback address serving the proxy.pac file."_s,
                                &KorvaneRouterSettingsDraft::pacListen),
                    1, 0);
    // Equal stretch shares the spare width evenly between the columns, so the lone PAC field does
    // not spread over the whole row.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The fields were added while the grid belonged to no widget. Adding the grid to the content's
    // layout makes the content their parent, and with that their owner.
    layout->addLayout(grid);
    return content;
}

// Works as the listeners section does, with five fields over three rows. The port bases are
// strings in the draft as well, so a half-typed number is kept as it stands while the user goes on
// typing.
QWidget* KorvaneRouterSettingsView::buildProfileDefaultsSection()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new KorvaneWarningBanner(
        u"Advanced profile defaults"_s,
        u"Change these defaults only when you understand how Korvane generates per-profile ports and hostnames. "
        u"Overlapping ports or renamed host bases can break existing profiles until routing is restarted."_s,
        u"Profile defaults documentation"_s, KorvaneSiteLinks::profileDefaultsDocumentation(), content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(16);
    grid->addWidget(routerField(u"profileHTTPProxyBase"_s, u"HTTP base port"_s,
                                u"First generated HTTP proxy port for profiles."_s,
                                &KorvaneRouterSettingsDraft::profileHTTPProxyBase),
                    0, 0);
    grid->addWidget(routerField(u"profileSOCKS5ProxyBase"_s, u"SOCKS5 base port"_s,
                                u"First generated SOCKS5 proxy port for profiles."_s,
                                &KorvaneRouterSettingsDraft::profileSOCKS5ProxyBase),
                    0, 1);
    grid->addWidget(routerField(u"profileUDPPortBase"_s, u"UDP base port"_s,
                                u"Use 0 to let Korvane pick UDP ports automatically."_s,
                                &KorvaneRouterSettingsDraft::profileUDPPortBase),
                    1, 0);
    grid->addWidget(routerField(u"profileHostnameBase"_s, u"Hostname base"_s,
                                u"Prefix used for generated local node hostnames."_s,
                                &KorvaneRouterSettingsDraft::profileHostnameBase),
                    1, 1);
    grid->addWidget(routerField(u"tunnelListenBase"_s, u"Tunnel base port"_s,
                                u"First auto-assigned local port for service tunnels."_s,
                                &KorvaneRouterSettingsDraft::tunnelListenBase),
                    2, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    return content;
}

// Builds the bar with its notice and message lines above the buttons. It also sets m_revert and
// m_save, which the constructor needs right afterwards for the keyboard helper.
QWidget* KorvaneRouterSettingsView::buildSaveBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(u"settings.saveBar"_s);
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    m_changedElsewhere = new KorvaneLabel(QString(), TextStyle::caption, Role::orange, {}, bar);
    m_changedElsewhere->setObjectName(u"settings.saveBar.changedElsewhere"_s);
    m_changedElsewhere->setWordWrap(true);
    // Hidden until an update finds a notice to show, so that an empty line takes no room in the
    // bar.
    m_changedElsewhere->hide();
    layout->addWidget(m_changedElsewhere);
    // At most two whole lines; a longer message ends in "…".
    m_message = new KorvaneClampedLabel(TextStyle::caption, Role::secondary, 2, bar);
    m_message->setObjectName(u"settings.saveBar.message"_s);
    layout->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_revert = new QPushButton(u"Revert Changes"_s, bar);
    m_revert->setObjectName(u"settings.revert"_s);
    m_revert->setFont(KorvaneLook::font(TextStyle::body));
    // Only the draft is reverted here; the fields get their earlier texts back when the draft's
    // change signal leads to an update.
    connect(m_revert, &QPushButton::clicked, this, [this] { m_store.editors().revertRouterDraft(); });
    m_save = new KorvaneProminentButton(u"Save Changes"_s, bar);
    m_save->setObjectName(u"settings.save"_s);
    m_save->setLarge(true);
    m_save->setToolTip(u"Save Changes (Ctrl+S)"_s);
    connect(m_save, &QPushButton::clicked, this, [this] { save(m_save); });
    buttons->addWidget(m_revert);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    return bar;
}

// The keyboard helper is told first, because the save may turn isSavingSettings() on, and the
// update that follows disables both buttons. A disabled widget loses the keyboard focus. The
// button is the one pressed, or null for the shortcut.
void KorvaneRouterSettingsView::save(QAbstractButton* button)
{
    m_keyboard->saveStarts(button);
    m_store.editors().saveRouterDraft();
    // A save that ended at once (nothing to send, a field that does not validate) shows so too.
    scheduleUpdate();
}

void KorvaneRouterSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What is on disk now; a link changed outside shows here.
    m_install.refreshState();
}

void KorvaneRouterSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The title's colour is set explicitly from the palette, so it has to be worked out again when
    // the palette changes. Setting the title's own palette sends the event to the title and not to
    // this page, so this does not loop.
    if (event->type() == QEvent::PaletteChange)
        applyShortcutRowLook();
}

// Gives the shortcut row the fonts and title colour of the rows around it. Its parts are reached
// by object name, and one that is not found is skipped, so renaming a part in the row drops its
// styling here without any error.
void KorvaneRouterSettingsView::applyShortcutRowLook()
{
    if (!m_shortcutRow)
        return;
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    if (auto* title = m_shortcutRow->findChild<QLabel*>(u"shortcutRow.title"_s)) {
        title->setFont(KorvaneLook::font(TextStyle::subheadline, QFont::Medium));
        // A copy of the title's palette with one role replaced, so its other colours stay as they
        // are.
        QPalette own = title->palette();
        own.setColor(QPalette::WindowText, colors.primary);
        title->setPalette(own);
    }
    if (auto* subtitle = m_shortcutRow->findChild<QLabel*>(u"shortcutRow.subtitle"_s))
        subtitle->setFont(KorvaneLook::font(TextStyle::caption));
    for (const QString& name : {u"shortcutRow.menu"_s, u"shortcutRow.record"_s}) {
        if (auto* button = m_shortcutRow->findChild<QWidget*>(name))
            button->setFont(KorvaneLook::font(TextStyle::callout));
    }
}

// Runs one turn after the error appeared. By then a later update may have cleared the error and
// hidden the block, in which case there is nothing to scroll to.
void KorvaneRouterSettingsView::showErrorLine()
{
    if (m_errorBlock->isHidden())
        return;
    // Applies a pending layout now. Without it the line could still have the position from before
    // the block was shown, and the scroll would stop at the wrong place.
    if (QLayout* layout = m_scroll->widget()->layout())
        layout->activate();
    // Keeps 12 pixels free above or below the line, and asks for no margin sideways.
    m_scroll->ensureWidgetVisible(m_errorLine, 0, 12);
}

void KorvaneRouterSettingsView::scheduleUpdate()
{
    m_update.schedule();
}

// Writes the complete state into the widgets and reads nothing back as input, so it can run at any
// time and any number of times. The two values it carries over between runs are the error last
// shown and m_serviceRowShown.
void KorvaneRouterSettingsView::updateFromModel()
{
    m_launchAtLogin->setChecked(m_preferences.launchAtLogin());
    m_startService->setChecked(m_preferences.startServiceOnLaunch());
    m_autoPAC->setChecked(m_preferences.autoConfigurePAC());

    const QString error = m_preferences.lastError();
    // Must be worked out before the next two lines overwrite the text and visibility it compares
    // with. An error repeated with the same text does not scroll the page again; the same text
    // after an update without an error does, as the block was hidden in between. isHidden() looks
    // at the block's own flag, so a page not on screen gives the same answer.
    const bool newError = !error.isEmpty() && (m_errorBlock->isHidden() || m_errorLine->plainText() != error);
    m_errorLine->setPlainText(error);
    m_errorBlock->setVisible(!error.isEmpty());
    // The line comes below the switches, which a short window may have scrolled it out of: it is
    // brought into view, where the user who just toggled one is looking, once it is laid out.
    if (newError)
        QTimer::singleShot(0, this, [this] { showErrorLine(); });
    // A router restart takes the service down and brings it back: through it the row stays as it
    // was, rather than coming and going under the pointer, and says that the restart runs.
    const bool restarting = m_store.isRestartingRouter();
    // m_serviceRowShown holds no value before the first run, so the second condition makes sure it
    // has one when it is dereferenced below. Example: the service is online, so the value is
    // false; a restart begins and the service goes offline, but the value stays false and the row
    // stays hidden. Once the restart has ended, the current state decides again.
    if (!restarting || !m_serviceRowShown)
        m_serviceRowShown = !m_store.serviceState().isOnline();
    m_serviceBlock->setVisible(*m_serviceRowShown);
    // The button's title is passed in so that the sentence names the button exactly as it is
    // labelled.
    m_serviceDetail->setPlainText(restarting ? u"Restarting router..."_s : m_store.routerStatusDetail(startServiceTitle));
    // A start or a router restart under way brings the service up itself: pressing would do nothing.
    m_startServiceButton->setEnabled(!m_store.isStartingService() && !m_store.isRestartingRouter());

    m_cliStatus->setPlainText(m_install.statusDescription());
    m_cliResult->setPlainText(m_install.resultMessage());
    m_cliResult->setTint(m_install.resultIsError() ? Role::red : Role::green);
    // The parent is the holder made by withTopMargin(), so the gap above the result goes away with
    // it.
    m_cliResult->parentWidget()->setVisible(!m_install.resultMessage().isEmpty());
    m_cliButton->setLabel(m_install.buttonTitle());
    m_cliButton->setEnabled(m_install.isButtonEnabled());

    // Every bound field gets its text from the draft, which is how a revert, or a draft changed by
    // other code, reaches the screen. For a field the user has just typed in, the draft already
    // holds the same text.
    const KorvaneRouterSettingsDraft& draft = m_store.editors().routerDraft();
    for (const auto& [formField, field] : m_fields)
        formField->setText(draft.*field);

    const QString changed = m_store.editors().routerDraftChangedElsewhereNotice();
    m_changedElsewhere->setPlainText(changed);
    m_changedElsewhere->setVisible(!changed.isEmpty());
    m_message->setFullText(m_store.lastActionMessage());
    m_message->setVisible(!m_store.lastActionMessage().isEmpty());
    const bool saving = m_store.isSavingSettings();
    // One condition for both buttons, and through m_save for Ctrl+S: with changes and no save
    // running they are enabled; while saving they are disabled even though the draft may still
    // differ.
    const bool enabled = m_store.editors().routerDraftHasChanges() && !saving;
    m_save->setLabel(saving ? u"Saving..."_s : u"Save Changes"_s);
    m_save->setEnabled(enabled);
    m_revert->setEnabled(enabled);
    // Comes after the buttons have been set, since a disabled widget cannot take the focus back.
    // It runs on each update without a save under way, so also when no save came before it.
    if (!saving)
        m_keyboard->saveEnded();
    // The shortcut row's subtitle may have switched to the recorder's hint.
    applyShortcutRowLook();
}

#include "moc_KorvaneRouterSettingsView.cpp"
