#include "KorvaneProfileEditorView.h"

#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneDivider.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneProfileEditorSaveBar.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneSaveKeyboard.h"
#include "KorvaneStore.h"
#include "KorvaneText.h"
#include "KorvaneVerticalScrollArea.h"
#include "KorvaneWarningBanner.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// The editor's fields two to a row where there is room for two, and one under the other where
// there is not. It asks for no more than one field's width, so a narrow page wraps the fields
// downward rather than scrolling sideways; the fields themselves only move, keeping what was typed.
class ProfileEditorFieldGrid final : public QWidget {
public:
    ProfileEditorFieldGrid(QList<QWidget*> fields, QWidget* parent)
        : QWidget(parent), m_fields(std::move(fields)), m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(spacing);
        m_grid->setVerticalSpacing(22);
        place(2);
    }

    QSize minimumSizeHint() const override
    {
        return {fieldMinimum(), m_grid->minimumSize().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place(width() >= 2 * fieldMinimum() + spacing ? 2 : 1);
    }

private:
    static constexpr int spacing = 24;

    int fieldMinimum() const
    {
        int widest = 10;
        for (const QWidget* field : m_fields)
            widest = std::max({widest, field->minimumSizeHint().width(), field->minimumWidth()});
        return widest;
    }

    void place(int columns)
    {
        if (columns == m_columns)
            return;
        m_columns = columns;
        for (QWidget* field : std::as_const(m_fields))
            m_grid->removeWidget(field);
        for (int i = 0; i < m_fields.size(); ++i)
            m_grid->addWidget(m_fields[i], i / columns, i % columns, Qt::AlignTop);
        for (int column = 0; column < 2; ++column) {
            m_grid->setColumnStretch(column, column < columns ? 1 : 0);
            m_grid->setColumnMinimumWidth(column, column < columns ? 10 : 0);
        }
        updateGeometry();
    }

    QList<QWidget*> m_fields;
    QGridLayout* m_grid;
    int m_columns = 0;
};

// The editor's scrolling content: 24 pixels at its sides where there is room for them, 12 where
// the page is narrow. It asks only for the narrow margins, so the page can get narrow enough.
class ProfileEditorContent final : public QWidget {
public:
    using QWidget::QWidget;

    QSize minimumSizeHint() const override
    {
        QSize hint = QWidget::minimumSizeHint();
        if (layout())
            hint.rwidth() -= 2 * (layout()->contentsMargins().left() - narrowMargin);
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        QLayout* column = layout();
        if (!column)
            return;
        const int wide = minimumSizeHint().width() + 2 * (wideMargin - narrowMargin);
        const int side = width() >= wide ? wideMargin : narrowMargin;
        if (column->contentsMargins().left() != side)
            column->setContentsMargins(side, wideMargin, side, wideMargin);
    }

private:
    static constexpr int wideMargin = 24;
    static constexpr int narrowMargin = 12;
};

// A one-pixel line across the page in the separator colour.
void profileEditorSetPlaceholder(KorvaneFormField* field, const QString& placeholder)
{
    if (auto* line = qobject_cast<QLineEdit*>(field->editor())) {
        if (line->placeholderText() != placeholder)
            line->setPlaceholderText(placeholder);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(field->editor())) {
        if (multi->placeholderText() != placeholder)
            multi->setPlaceholderText(placeholder);
    }
}

// Selects the first remaining profile in display order (which the settings window loads into the
// draft), or the Profiles page when none is left. The deletion has put a new-profile draft in the
// editor; when the window already shows that profile, selecting it again changes nothing, so the
// profile is loaded here as well.
void profileEditorSelectAfterDelete(KorvaneStore* store,
                                    const std::function<void(const KorvaneSettingsSelection&)>& select)
{
    const QList<KorvaneProfile> ordered = korvaneMockupOrder(store->profiles());
    const QPointer<KorvaneStore> alive = store;
    if (ordered.isEmpty()) {
        if (select)
            select(KorvaneSettingsSelection::profiles());
        return;
    }
    const QString name = ordered.first().name;
    if (select)
        select(KorvaneSettingsSelection::profile(name));
    if (alive && alive->editors().profileDraft().originalName != name)
        alive->editors().editProfile(name);
}

// The service's record of the profile `name` in the store's list, if it lists one.
std::optional<KorvaneProfile> profileEditorListed(const KorvaneStore& store, const QString& name)
{
    for (const KorvaneProfile& profile : store.profiles()) {
        if (profile.name == name)
            return profile;
    }
    return std::nullopt;
}

} // namespace

KorvaneProfileEditorView::KorvaneProfileEditorView(KorvaneStore& store,
                                                   std::function<void(const KorvaneSettingsSelection&)> select,
                                                   QWidget* parent)
    : QWidget(parent), m_store(&store), m_select(std::move(select))
{
    setObjectName(u"profileEditor"_s);
    setAutoFillBackground(true);
    KorvaneLook::applyWindowBackground(this);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    m_scroll = new KorvaneVerticalScrollArea(this);
    m_scroll->setObjectName(u"profileEditor.scroll"_s);
    auto* content = new ProfileEditorContent;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);

    column->addWidget(new KorvaneLabel(u"Edit Profile"_s, TextStyle::title2, Role::primary, QFont::DemiBold, content));

    m_healthBar = new KorvaneProfileHealthBar(store, content);
    column->addWidget(m_healthBar);

    m_unread = new KorvaneWarningBanner(QString(), QString(), std::nullopt, std::nullopt, content);
    m_unread->setObjectName(u"profileEditor.unread"_s);
    m_unread->hide();
    column->addWidget(m_unread);

    m_gone = new KorvaneWarningBanner(std::nullopt, QString(), std::nullopt, std::nullopt, content);
    m_gone->setObjectName(u"profileEditor.gone"_s);
    m_gone->hide();
    column->addWidget(m_gone);

    m_changedElsewhere = new KorvaneWarningBanner(std::nullopt, QString(), std::nullopt, std::nullopt, content);
    m_changedElsewhere->setObjectName(u"profileEditor.changedElsewhere"_s);
    m_changedElsewhere->hide();
    column->addWidget(m_changedElsewhere);

    // Everything that shows or edits the profile's settings, hidden while they are unknown.
    m_form = new QWidget(content);
    m_form->setObjectName(u"profileEditor.form"_s);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(22);
    column->addWidget(m_form);

    const KorvaneProfileDraft& draft = store.editors().profileDraft();
    m_name = new KorvaneFormField(u"Profile Name"_s, u"Internal name used by Korvane."_s, draft.name, std::nullopt,
                                  false, m_form);
    m_name->setObjectName(u"profileEditor:name"_s);
    m_displayName = new KorvaneFormField(u"Display Name"_s, u"Shown in the UI."_s, draft.displayName, std::nullopt,
                                         false, m_form);
    m_displayName->setObjectName(u"profileEditor:displayName"_s);
    m_suffixes = new KorvaneSuffixTokenField(u"Tailnet Suffixes"_s, u"Domains that belong to this tailnet."_s,
                                             draft.suffixesText, m_form);
    m_suffixes->setObjectName(u"profileEditor:suffixes"_s);
    m_ipRoutes = new KorvaneFormField(u"Subnet Routes (IP)"_s, u"Optional CIDRs or IPs routed to this tailnet."_s,
                                      draft.ipRoutesText, std::nullopt, false, m_form);
    m_ipRoutes->setObjectName(u"profileEditor:ipRoutes"_s);
    m_hostname = new KorvaneFormField(u"Router Hostname"_s,
                                      u"Tailnet machine name. Leave blank to auto-generate."_s, draft.hostname,
                                      u"Auto-generated"_s, false, m_form);
    m_hostname->setObjectName(u"profileEditor:hostname"_s);

    auto* grid = new ProfileEditorFieldGrid({m_name, m_displayName, m_suffixes, m_ipRoutes, m_hostname}, m_form);
    grid->setObjectName(u"profileEditor.fields"_s);
    form->addWidget(grid);

    m_nameWarning = new KorvaneWarningBanner(
        std::nullopt,
        u"Profile name must be lowercase letters, numbers, hyphen, or underscore, start with a letter or number, and "
        u"be at most 63 characters."_s,
        std::nullopt, std::nullopt, m_form);
    m_nameWarning->setObjectName(u"profileEditor.nameWarning"_s);
    form->addWidget(m_nameWarning);
    m_hostnameWarning = new KorvaneWarningBanner(
        std::nullopt,
        u"Router hostname must be at most 63 letters, numbers, or hyphens, and cannot start or end with a hyphen."_s,
        std::nullopt, std::nullopt, m_form);
    m_hostnameWarning->setObjectName(u"profileEditor.hostnameWarning"_s);
    form->addWidget(m_hostnameWarning);

    auto* routes = new QVBoxLayout;
    routes->setSpacing(5);
    m_acceptRoutes = new QCheckBox(u"Accept subnet routes"_s, m_form);
    m_acceptRoutes->setObjectName(u"profileEditor.acceptRoutes"_s);
    m_acceptRoutes->setFont(KorvaneLook::font(TextStyle::body));
    routes->addWidget(m_acceptRoutes);
    auto* routesCaption = new KorvaneLabel(
        u"When enabled, this connection accepts subnet routes advertised by other nodes on the tailnet."_s,
        TextStyle::caption, Role::secondary, {}, m_form);
    routesCaption->setWordWrap(true);
    routes->addWidget(routesCaption);
    form->addLayout(routes);

    m_picker = new KorvaneProfileAppearancePicker(m_form);
    form->addWidget(m_picker);
    column->addStretch(1);

    m_scroll->setWidget(content);
    frame->addWidget(m_scroll, 1);
    frame->addWidget(new KorvaneDivider(this));
    m_saveBar = new KorvaneProfileEditorSaveBar(
        store, [this](const KorvaneProfile& profile) { confirmDeletion(profile); }, this);
    frame->addWidget(m_saveBar);
    // The keyboard stays with the control the user changed while the save disables the bar.
    m_keyboard = new KorvaneSaveKeyboard(
        this, content, {m_saveBar->deleteButton(), m_saveBar->logoutButton(), m_saveBar->saveButton()});
    m_saveBar->setKeyboard(m_keyboard);

    // Each edit goes straight into the store's draft.
    connect(m_name, &KorvaneFormField::textEdited, this, [this](const QString& text) {
        m_keyboard->changed(m_name->editor());
        editDraft([&text](KorvaneProfileDraft& d) { d.name = text; });
    });
    connect(m_displayName, &KorvaneFormField::textEdited, this, [this](const QString& text) {
        m_keyboard->changed(m_displayName->editor());
        editDraft([&text](KorvaneProfileDraft& d) { d.displayName = text; });
    });
    connect(m_suffixes, &KorvaneSuffixTokenField::textEdited, this, [this](const QString& text) {
        m_keyboard->changed(m_suffixes);
        editDraft([&text](KorvaneProfileDraft& d) { d.suffixesText = text; });
    });
    connect(m_ipRoutes, &KorvaneFormField::textEdited, this, [this](const QString& text) {
        m_keyboard->changed(m_ipRoutes->editor());
        editDraft([&text](KorvaneProfileDraft& d) { d.ipRoutesText = text; });
    });
    connect(m_hostname, &KorvaneFormField::textEdited, this, [this](const QString& text) {
        m_keyboard->changed(m_hostname->editor());
        editDraft([&text](KorvaneProfileDraft& d) { d.hostname = text; });
    });
    connect(m_acceptRoutes, &QCheckBox::clicked, this, [this](bool on) {
        m_keyboard->changed(m_acceptRoutes);
        editDraft([on](KorvaneProfileDraft& d) { d.acceptRoutes = on; });
    });
    connect(m_picker, &KorvaneProfileAppearancePicker::iconChosen, this, [this](const QString& icon) {
        m_keyboard->changed(m_picker->iconGrid()->tile(icon));
        editDraft([&icon](KorvaneProfileDraft& d) { d.icon = icon; });
    });
    connect(m_picker, &KorvaneProfileAppearancePicker::colorChosen, this, [this](const QString& color) {
        m_keyboard->changed(m_picker->colorGrid()->tile(color));
        editDraft([&color](KorvaneProfileDraft& d) { d.color = color; });
    });

    m_saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Window-wide, like the button: wherever the focus is in the settings window.
    m_saveShortcut->setContext(Qt::WindowShortcut);
    connect(m_saveShortcut, &QShortcut::activated, m_saveBar, &KorvaneProfileEditorSaveBar::save);

    const auto update = [this] { m_update.schedule(); };
    connect(&store, &KorvaneStore::profileDraftChanged, this, update);
    connect(&store, &KorvaneStore::profilesChanged, this, update);
    connect(&store, &KorvaneStore::profileAwaitingSettingsChanged, this, update);
    connect(&store, &KorvaneStore::editableConfigChanged, this, update);
    connect(&store, &KorvaneStore::serviceStateChanged, this, update);
    updateFromStore();
}

void KorvaneProfileEditorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        KorvaneLook::applyWindowBackground(this);
}

KorvaneProfileEditorView::~KorvaneProfileEditorView()
{
    // The sheet belongs to the window, not to this page: a page that goes (another selection)
    // takes its open sheet with it, unless a deletion runs, which the sheet then sees to its end.
    if (m_sheet) {
        disconnect(m_sheet, nullptr, this, nullptr);
        m_sheet->reject();
    }
}

bool KorvaneProfileEditorView::holdsUnsavedInput() const
{
    return m_store && m_store->editors().draftHoldsUnsavedEdits();
}

bool KorvaneProfileEditorView::holdsUnsentInput() const
{
    return m_store && m_store->editors().draftHoldsUnsentEdits();
}

std::optional<KorvaneProfile> KorvaneProfileEditorView::selectedProfile() const
{
    if (!m_store)
        return std::nullopt;
    const std::optional<QString>& originalName = m_store->editors().profileDraft().originalName;
    if (!originalName)
        return std::nullopt;
    return profileEditorListed(*m_store, *originalName);
}

bool KorvaneProfileEditorView::showsUnreadSettings() const
{
    return m_store && m_store->editors().profileAwaitingSettings().has_value();
}

void KorvaneProfileEditorView::editDraft(const std::function<void(KorvaneProfileDraft&)>& change)
{
    if (!m_store)
        return;
    KorvaneProfileDraft draft = m_store->editors().profileDraft();
    change(draft);
    m_store->editors().setProfileDraft(draft);
}

void KorvaneProfileEditorView::confirmDeletion(const KorvaneProfile& profile)
{
    if (!m_store || m_sheet)
        return;
    // What runs after the deletion must not need this page: the deletion's refresh may already
    // have moved the window to another profile, which replaces this page.
    KorvaneStore* store = m_store.data();
    const std::function<void(const KorvaneSettingsSelection&)> select = m_select;
    auto* sheet = new KorvaneDeleteProfileConfirmationModalView(
        *store, profile, [store, select] { profileEditorSelectAfterDelete(store, select); }, window());
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_sheet = sheet;
    sheet->open();
}

void KorvaneProfileEditorView::updateFromStore()
{
    if (!m_store)
        return;
    if (const std::optional<QString> awaited = m_store->editors().profileAwaitingSettings()) {
        // The draft is not this profile's: nothing of it is shown, and nothing can be typed or
        // saved, until a read of the configuration brings the profile's own settings in. The
        // health bar shows what the service's list says of the profile.
        const std::optional<KorvaneProfile> listed = profileEditorListed(*m_store, *awaited);
        const QString name = KorvaneText::shownName(listed && !listed->displayName.isEmpty() ? listed->displayName
                                                                                              : *awaited);
        const KorvaneServiceState& state = m_store->serviceState();
        const bool failed = state.isError();
        m_unread->titleLabel()->setPlainText(u"The settings of \u201C"_s + name
                                             + (failed ? u"\u201D could not be read."_s
                                                       : u"\u201D have not been read yet."_s));
        m_unread->textLabel()->setPlainText(failed && !state.message().isEmpty()
                                                ? m_store->serviceStateMessage()
                                                : u"They are read once Korvane's local service answers."_s);
        m_unread->show();
        m_gone->hide();
        m_changedElsewhere->hide();
        m_form->hide();
        m_healthBar->setProfile(listed);
        m_saveBar->setSelectedProfile(std::nullopt);
        m_saveBar->setSaveOffered(false);
        return;
    }
    m_unread->hide();
    // The edits stay, with what became of their profile; saving them writes nothing.
    const std::optional<QString> gone = m_store->editors().profileDraftGoneNotice();
    m_gone->textLabel()->setPlainText(gone.value_or(QString()));
    m_gone->setVisible(gone.has_value());
    // Fields the user left that another program changed meanwhile show its values; they are named.
    const QString changed = gone ? QString() : m_store->editors().profileDraftChangedElsewhereNotice();
    m_changedElsewhere->textLabel()->setPlainText(changed);
    m_changedElsewhere->setVisible(!changed.isEmpty());
    m_form->show();
    m_saveBar->setSaveOffered(true);

    const KorvaneProfileDraft& draft = m_store->editors().profileDraft();
    // Written only when the draft differs from what is shown: the cursor stays where it is.
    if (m_name->text() != draft.name)
        m_name->setText(draft.name);
    if (m_displayName->text() != draft.displayName)
        m_displayName->setText(draft.displayName);
    if (m_suffixes->text() != draft.suffixesText)
        m_suffixes->setText(draft.suffixesText);
    if (m_ipRoutes->text() != draft.ipRoutesText)
        m_ipRoutes->setText(draft.ipRoutesText);
    if (m_hostname->text() != draft.hostname)
        m_hostname->setText(draft.hostname);
    if (m_acceptRoutes->isChecked() != draft.acceptRoutes)
        m_acceptRoutes->setChecked(draft.acceptRoutes);
    m_picker->setIcon(draft.icon);
    m_picker->setColor(draft.color);

    m_nameWarning->setVisible(!draft.isValidName());
    m_hostnameWarning->setVisible(!KorvaneProfileDraft::isValidHostname(KorvaneText::trimmed(draft.hostname)));

    const std::optional<KorvaneProfile> profile = selectedProfile();
    profileEditorSetPlaceholder(m_hostname, profile && !profile->hostname.isEmpty() ? profile->hostname
                                                                                    : u"Auto-generated"_s);
    m_healthBar->setProfile(profile);
    m_saveBar->setSelectedProfile(profile);
}

#include "moc_KorvaneProfileEditorView.cpp"
