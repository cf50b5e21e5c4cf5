/*
 * Runs the form with which a publication is added, changed or deleted. The widgets hold no truth
 * of their own: a user's change goes through edit() into m_draft, and updateFromModel() then
 * writes the draft, the store's state and all warnings back to the widgets. Signals from the store
 * lead to the same update, and followListed() moves the point of comparison when the listed
 * publication changes. Saving and deleting both pass through run() and finishRun(), with m_busy
 * blocking a second action in between. The sheet never closes itself; it calls m_onFinished or
 * m_onCancel and leaves the rest to its owner.
 */
#include "KorvanePublicationEditorSheet.h"

#include "KorvaneDocLink.h"
#include "KorvaneFormField.h"
#include "KorvaneGuard.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileSelector.h"
#include "KorvaneProminentButton.h"
#include "KorvanePublicationNote.h"
#include "KorvaneSaveKeyboard.h"
#include "KorvaneScreenFit.h"
#include "KorvaneSettingRow.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneStore.h"
#include "KorvaneText.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// The Funnel notice's box: the control background at half opacity, outlined in the separator
// colour at 40 %, radius 10.
class PublicationEditorNoticeBox final : public QWidget {
public:
    explicit PublicationEditorNoticeBox(QWidget* parent) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Read at each paint, so the box follows a changed palette at its next repaint.
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        KorvaneLook::paintRoundedBox(painter, rect(), 10, KorvaneLook::withOpacity(colors.controlBackground, 0.5),
                                     KorvaneLook::withOpacity(colors.separator, 0.4));
    }
};

// Paints the window background colour of the look under the sheet's content.
class PublicationEditorBackground final : public QWidget {
public:
    PublicationEditorBackground() = default;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
    }
};

} // namespace

// The draft is copied twice: m_draft takes the edits, while m_original is what canSave() and
// cancel() compare them with. The widgets are built first and filled by updateFromModel() at the
// end, which touches nearly all of them, so each must exist by then.
KorvanePublicationEditorSheet::KorvanePublicationEditorSheet(KorvaneStore& store,
                                                             const KorvanePublicationDraft& draft,
                                                             std::function<void(const QString&)> onFinished,
                                                             std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_draft(draft)
    , m_original(draft)
    , m_session(korvanePublicationEditorSession(draft))
    , m_onFinished(std::move(onFinished))
    , m_onCancel(std::move(onCancel))
{
    setObjectName(u"publicationEditor"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(isAddMode() ? u"Add Publication"_s : u"Edit Publication"_s);
    setFixedSize(fixedSize);
    // Smaller on a screen without room for it, frame included; the form scrolls.
    KorvaneScreenFit::attach(this, KorvaneScreenFit::Sizing::fixed, fixedSize);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->addWidget(scroll);

    // Has no parent until scroll->setWidget() below takes ownership of it.
    auto* content = new PublicationEditorBackground;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(16);

    auto* title = new KorvaneLabel(isAddMode() ? u"Add Publication"_s : u"Edit Publication"_s, TextStyle::title3,
                                   Role::primary, QFont::DemiBold, content);
    title->setObjectName(u"publicationEditor.title"_s);
    stack->addWidget(title);

    // Notes created with empty text get both their text and their visibility from
    // updateFromModel().
    m_changeNotice = KorvanePublicationNote::warning({}, content);
    m_changeNotice->setObjectName(u"publicationEditor.changeNotice"_s);
    stack->addWidget(m_changeNotice);

    m_serviceNotice = KorvanePublicationNote::warning({}, content);
    m_serviceNotice->setObjectName(u"publicationEditor.serviceNotice"_s);
    stack->addWidget(m_serviceNotice);

    stack->addWidget(buildProfileSection(content));

    m_name = new KorvaneFormField(u"Name"_s, u"Short identifier (lowercase letters, numbers, - or _)."_s, m_draft.name,
                                  u"dev-server"_s, true, content);
    m_name->setObjectName(u"publicationEditor.name"_s);
    // The lambda changes the draft only; edit() then refreshes the whole form, so warnings and the
    // save button follow each keystroke.
    connect(m_name, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { edit([&](KorvanePublicationDraft& d) { d.name = text; }); });
    stack->addWidget(m_name);
    m_nameWarning = KorvanePublicationNote::warning({}, content);
    m_nameWarning->setObjectName(u"publicationEditor.nameWarning"_s);
    stack->addWidget(m_nameWarning);

    m_target = new KorvaneFormField(
        u"Local service"_s,
        u"The loopback listener to publish, as host:port. It must be a loopback address \u2014 Korvane publishes what "
        "runs on this machine, never the rest of your LAN."_s,
        m_draft.target, u"127.0.0.1:8080"_s, true, content);
    m_target->setObjectName(u"publicationEditor.target"_s);
    connect(m_target, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { edit([&](KorvanePublicationDraft& d) { d.target = text; }); });
    stack->addWidget(m_target);
    // This warning's text is fixed, so updateFromModel() only shows or hides it.
    m_targetWarning = KorvanePublicationNote::warning(
        u"Local service must be a loopback host:port, for example 127.0.0.1:8080."_s, content);
    m_targetWarning->setObjectName(u"publicationEditor.targetWarning"_s);
    stack->addWidget(m_targetWarning);

    m_port = new KorvaneFormField(
        u"Tailnet port"_s,
        u"The port your teammates connect to on the tailnet. Required \u2014 Korvane does not pick one for you, "
        "because the port is yours to choose per profile."_s,
        m_draft.port, u"443"_s, true, content);
    m_port->setObjectName(u"publicationEditor.port"_s);
    connect(m_port, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { edit([&](KorvanePublicationDraft& d) { d.port = text; }); });
    stack->addWidget(m_port);
    m_portWarning = KorvanePublicationNote::warning({}, content);
    m_portWarning->setObjectName(u"publicationEditor.portWarning"_s);
    stack->addWidget(m_portWarning);

    m_https = new KorvaneSettingRow(
        u"Serve over HTTPS"_s,
        u"Uses your tailnet's MagicDNS certificate. If HTTPS is not enabled on that tailnet, the publication reports "
        "the error instead of quietly falling back to plain HTTP."_s,
        m_draft.tls, content);
    m_https->setObjectName(u"publicationEditor.https"_s);
    connect(m_https, &KorvaneSettingRow::isOnChanged, this,
            [this](bool on) { edit([&](KorvanePublicationDraft& d) { d.tls = on; }); });
    stack->addWidget(m_https);

    m_reachNotice = buildReachNotice(content);
    stack->addWidget(m_reachNotice);

    stack->addWidget(new KorvaneDocLink(u"How publications work"_s, KorvaneSiteLinks::publicationsDocumentation(), content),
                     0, Qt::AlignLeft);

    m_error = KorvanePublicationNote::warning({}, content);
    m_error->setObjectName(u"publicationEditor.error"_s);
    stack->addWidget(m_error);
    stack->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    // A publication being added has nothing to delete, so m_delete stays null then and each later
    // use has to allow for that.
    if (!isAddMode()) {
        m_delete = new QPushButton(u"Delete Publication\u2026"_s, content);
        m_delete->setObjectName(u"publicationEditor.delete"_s);
        m_delete->setAutoDefault(false);
        // A copy of the button's palette with one colour changed. The red is read once here, so
        // unlike the painted boxes it does not follow a later palette change.
        QPalette destructive = m_delete->palette();
        destructive.setColor(QPalette::ButtonText, KorvaneLook::colors(palette()).red);
        m_delete->setPalette(destructive);
        connect(m_delete, &QPushButton::clicked, this, &KorvanePublicationEditorSheet::requestDelete);
        footer->addWidget(m_delete);
    }
    footer->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, content);
    m_cancel->setObjectName(u"publicationEditor.cancel"_s);
    // Without this, Cancel would take over Return from the save button while it has the focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &KorvanePublicationEditorSheet::cancel);
    footer->addWidget(m_cancel);
    m_save = new KorvaneProminentButton(isAddMode() ? u"Add Publication"_s : u"Save Changes"_s, content);
    m_save->setObjectName(u"publicationEditor.save"_s);
    m_save->setAutoDefault(true);
    // Passes the button along so that the keyboard helper learns which one started the save;
    // save() has none to name and passes null.
    connect(m_save, &QPushButton::clicked, this, [this] { saveFrom(m_save); });
    footer->addWidget(m_save);
    stack->addLayout(footer);
    m_keyboard = new KorvaneSaveKeyboard(this, content, {m_delete, m_cancel, m_save});
    m_keyboard->watchSaveButton(m_save);

    scroll->setWidget(content);
    // The default button is named once the content is inside the dialog: a button made default
    // before its dialog is known is forgotten as the default the first time the focus leaves it,
    // and Return then does nothing.
    m_save->setDefault(true);
    // Must follow scroll->setWidget(), which turns automatic background filling on.
    content->setAutoFillBackground(false);

    // What the checks compare against changes while the sheet is open.
    const auto update = [this] { scheduleUpdate(); };
    connect(&m_store, &KorvaneStore::publicationsChanged, this, update);
    // A changed publication list needs two things: the conflict checks run again, and the edited
    // publication is compared with its listed state.
    connect(&m_store, &KorvaneStore::publicationsChanged, this, [this] { m_follow.schedule(); });
    connect(&m_store, &KorvaneStore::profilesChanged, this, update);
    connect(&m_store, &KorvaneStore::serviceStateChanged, this, update);
    connect(&m_store, &KorvaneStore::isQuittingChanged, this, update);
    connect(&m_store, &KorvaneStore::isRestartingRouterChanged, this, update);
    connect(&m_store, &KorvaneStore::isStartingServiceChanged, this, update);

    // followListed() returns early for a new publication or a list not yet read, so the form is
    // filled by a call of its own as well.
    followListed();
    updateFromModel();
}

// Brings the sheet in line with the publication as the store now lists it. The session decides
// whether it is still there, and the answer is kept in m_gone for changeNotice().
void KorvanePublicationEditorSheet::followListed()
{
    // A save or delete under way decides for itself; a new publication has nothing to follow.
    if (m_busy || !m_session.item() || !m_store.publicationsRead())
        return;
    // The lambda turns a listed publication into a session by way of a draft, the same form in
    // which the constructor made m_session, so that like is compared with like.
    m_gone = m_session.followListed(m_store.publications(), m_draft, [](const KorvanePublication& item) {
        return korvanePublicationEditorSession(KorvanePublicationDraft(item));
    });
    if (!m_gone) {
        // The session's loaded draft becomes the new point of comparison for unsaved changes. The
        // original name is carried over, because deletion and the dialogs go by the name the sheet
        // was opened with. When the publication is gone, m_original stays as it was.
        KorvanePublicationDraft original = m_session.loadedDraft();
        original.originalName = m_original.originalName;
        m_original = original;
    }
    updateFromModel();
}

QString KorvanePublicationEditorSheet::changeNotice() const
{
    return m_session.notice(m_draft, m_gone);
}

QWidget* KorvanePublicationEditorSheet::buildProfileSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new KorvaneLabel(u"Profile"_s, TextStyle::subheadline, Role::primary, QFont::Medium, section));
    auto* subtitle = new KorvaneLabel(
        u"The one tailnet this service becomes reachable from. It is never reachable from any other profile."_s,
        TextStyle::caption, Role::secondary, std::nullopt, section);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    // Only the publishable profiles can be chosen, but the draft may name another one. The
    // selector then shows its placeholder, and profileProblem(), which is given the full profile
    // list, supplies the warning.
    m_profile = new KorvaneProfileSelector(m_store.publishableProfiles(), m_draft.profile, section);
    m_profile->setObjectName(u"publicationEditor.profile"_s);
    // The selector emits this only for a choice made in its list. The setSelection() call in
    // updateFromModel() is silent, so no loop back into edit() arises.
    connect(m_profile, &KorvaneProfileSelector::selectionChanged, this,
            [this](const QString& name) { edit([&](KorvanePublicationDraft& d) { d.profile = name; }); });
    column->addWidget(m_profile);
    m_profileWarning = KorvanePublicationNote::warning({}, section);
    m_profileWarning->setObjectName(u"publicationEditor.profileWarning"_s);
    column->addWidget(m_profileWarning);
    return section;
}

// Builds the notice once; updateFromModel() shows it only while the draft's reach is funnel. Its
// button is the one control in the sheet that changes the reach, and the notice disappears as a
// result of pressing it.
QWidget* KorvanePublicationEditorSheet::buildReachNotice(QWidget* parent)
{
    auto* box = new PublicationEditorNoticeBox(parent);
    box->setObjectName(u"publicationEditor.reachNotice"_s);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    column->addWidget(new KorvanePublicationNote(u"nosign"_s,
                                                 u"This publication is set to reach the public internet (Funnel)."_s,
                                                 TextStyle::subheadline, Role::primary, QFont::Medium, box));
    auto* text = new KorvaneLabel(u"Funnel isn't available in this version, so the publication stays blocked and no "
                                  "listener is opened. Switch it back to tailnet-only to make it work."_s,
                                  TextStyle::caption, Role::secondary, std::nullopt, box);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* button = new QPushButton(u"Publish to the tailnet only"_s, box);
    button->setObjectName(u"publicationEditor.tailnetOnly"_s);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this,
            [this] { edit([](KorvanePublicationDraft& d) { d.reach = KorvanePublicationReach::tailnet; }); });
    column->addWidget(button, 0, Qt::AlignLeft);
    return box;
}

// The single condition for saving, used both to enable the button and to guard saveFrom(). The
// conflict and problem checks return a text when something is wrong and nothing otherwise, hence
// the negations. An existing publication must also differ from m_original, while a new one may be
// saved just as it was offered.
bool KorvanePublicationEditorSheet::canSave() const
{
    return m_draft.isReadyToSave() && !m_draft.nameConflict(m_store.publications())
        && !m_draft.profileProblem(m_store.profiles()) && !m_draft.portConflict(m_store.publications())
        && !m_store.publicationsUnavailableReason() && !m_busy && (isAddMode() || !m_draft.hasSameContent(m_original));
}

// Uses the original name, not the edited one, since the user knows the publication by it; without
// an original name it falls back to a general phrase.
QString KorvanePublicationEditorSheet::discardMessage() const
{
    return u"The edits to "_s + (m_original.originalName ? KorvaneText::shownName(*m_original.originalName) : u"this publication"_s)
        + u" have not been saved, and leaving now loses them."_s;
}

// The way for every user change to reach the draft. The keyboard helper is told first, then the
// change is applied, then the form is refreshed at once instead of through scheduleUpdate().
void KorvanePublicationEditorSheet::edit(const std::function<void(KorvanePublicationDraft&)>& change)
{
    if (m_keyboard)
        m_keyboard->changedAtTheKeyboard();
    change(m_draft);
    updateFromModel();
}

void KorvanePublicationEditorSheet::scheduleUpdate() { m_update.schedule(); }

// Writes the present state to the widgets and never changes the draft, so it can be called at any
// time and repeatedly once the form is built.
void KorvanePublicationEditorSheet::updateFromModel()
{
    const std::optional<QString> reason = m_store.publicationsUnavailableReason();
    const QString notice = changeNotice();
    m_changeNotice->setText(notice);
    m_changeNotice->setVisible(!notice.isEmpty());
    m_serviceNotice->setText(reason.value_or(QString()));
    m_serviceNotice->setVisible(reason.has_value());

    const QList<KorvaneProfile> publishable = m_store.publishableProfiles();
    // Set only when different, so an update caused by typing in another field leaves the selector
    // alone.
    if (m_profile->profiles() != publishable)
        m_profile->setProfiles(publishable);
    if (m_profile->selection() != m_draft.profile)
        m_profile->setSelection(m_draft.profile);
    std::optional<QString> profileWarning;
    // With no publishable profile at all there is nothing to choose, so this message takes the
    // place of any complaint about the chosen one.
    if (publishable.isEmpty())
        profileWarning = u"No profile uses the tsnet backend. Publications need backend: tsnet, and switching a "
                         "profile's backend means signing that profile in again."_s;
    else
        profileWarning = m_draft.profileProblem(m_store.profiles());
    m_profileWarning->setText(profileWarning.value_or(QString()));
    m_profileWarning->setVisible(profileWarning.has_value());

    m_name->setText(m_draft.name);
    std::optional<QString> nameWarning;
    // The conflict check runs only for a well-formed name, so the user sees one message at a time.
    // The port below follows the same order.
    if (!m_draft.isValidName())
        nameWarning = u"Lowercase letters, numbers, hyphen, or underscore only."_s;
    else
        nameWarning = m_draft.nameConflict(m_store.publications());
    m_nameWarning->setText(nameWarning.value_or(QString()));
    m_nameWarning->setVisible(nameWarning.has_value());

    m_target->setText(m_draft.target);
    m_targetWarning->setVisible(!m_draft.isValidTarget());

    m_port->setText(m_draft.port);
    std::optional<QString> portWarning;
    if (!m_draft.isValidPort())
        portWarning = u"Tailnet port must be a number between 1 and 65535."_s;
    else
        portWarning = m_draft.portConflict(m_store.publications());
    m_portWarning->setText(portWarning.value_or(QString()));
    m_portWarning->setVisible(portWarning.has_value());

    m_https->setOn(m_draft.tls);
    m_reachNotice->setVisible(m_draft.reach == KorvanePublicationReach::funnel);

    // An error stays visible through later edits; only the next save or delete clears it, in
    // run().
    m_error->setText(m_errorMessage);
    m_error->setVisible(!m_errorMessage.isEmpty());

    if (m_delete)
        m_delete->setEnabled(!m_busy && !reason);
    m_cancel->setEnabled(!m_busy);
    m_save->setEnabled(canSave());
    // Reached on every update outside a running action, not just after a save. The m_busy test
    // keeps the helper from being told of an end while the store is still working.
    if (m_keyboard && !m_busy)
        m_keyboard->saveEnded();
}

void KorvanePublicationEditorSheet::save()
{
    saveFrom(nullptr);
}

// Checks canSave() again because save() can be called without the button, whose enabled state
// would otherwise be the only guard.
void KorvanePublicationEditorSheet::saveFrom(QAbstractButton* button)
{
    if (!canSave())
        return;
    if (m_keyboard)
        m_keyboard->saveStarts(button);
    // The draft goes into a copy of the session. If the save fails, m_session and m_draft are
    // untouched and the user can correct the form and try again.
    KorvanePublicationEditorSession session = m_session;
    session.edit(m_draft);
    run(m_store.savePublicationDraft(std::move(session)));
}

// Serves the Cancel button, Escape and the window's close button. Without changes the owner is
// told at once; otherwise a question comes first, and only Discard leads to m_onCancel.
void KorvanePublicationEditorSheet::cancel()
{
    if (m_busy)
        return;
    if (m_draft.hasSameContent(m_original)) {
        if (m_onCancel)
            m_onCancel();
        return;
    }
    // A second Escape or close must not stack another question on the open one.
    if (m_discardDialog)
        return;
    m_discardDialog = KorvanePlainText::question(this, u"publicationEditor.discardDialog"_s, u"Discard your changes?"_s,
                                                 discardMessage());
    QPushButton* discard = m_discardDialog->addButton(u"Discard"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = m_discardDialog->addButton(u"Keep Editing"_s, QMessageBox::RejectRole);
    // Return and Escape both keep the edits, so losing them takes a deliberate choice of Discard.
    m_discardDialog->setDefaultButton(keep);
    m_discardDialog->setEscapeButton(keep);
    connect(m_discardDialog, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* clicked) {
        if (clicked == discard && m_onCancel)
            m_onCancel();
    });
    // open() returns at once; the answer arrives later through buttonClicked.
    m_discardDialog->open();
}

void KorvanePublicationEditorSheet::requestDelete()
{
    // The same conditions that disable the button are tested here again. Ruling out add mode also
    // matters for the next statement, which reads the original name without testing that there is
    // one.
    if (isAddMode() || m_busy || m_store.publicationsUnavailableReason() || m_deleteDialog)
        return;
    m_deleteDialog = KorvanePlainText::question(this, u"publicationEditor.deleteDialog"_s,
                                                u"Delete publication \""_s + KorvaneText::shownName(*m_original.originalName) + u"\"?"_s,
                                                u"Anyone on that tailnet using its address will lose the connection."_s);
    QPushButton* confirm = m_deleteDialog->addButton(u"Delete Publication"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = m_deleteDialog->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    m_deleteDialog->setDefaultButton(keep);
    m_deleteDialog->setEscapeButton(keep);
    // Only the confirming button deletes; closing the question in another way changes nothing.
    connect(m_deleteDialog, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm)
            deleteOriginal();
    });
    m_deleteDialog->open();
}

void KorvanePublicationEditorSheet::deleteOriginal()
{
    // The name the publication had when the sheet opened, never the edited one.
    if (!m_original.originalName || m_busy)
        return;
    run(m_store.deletePublication(*m_original.originalName));
}

// Carries out a save or a delete: locks the form, drops the previous error and hands the result to
// finishRun() when the task is done.
void KorvanePublicationEditorSheet::run(QCoro::Task<KorvanePublicationActionResult>&& action)
{
    // Must be set before updateFromModel(). That call then disables the buttons, and it does not
    // report the save as ended right after saveFrom() announced its start.
    m_busy = true;
    m_errorMessage.clear();
    updateFromModel();
    korvaneWhenDone(this, std::move(action), [](KorvanePublicationEditorSheet* sheet, KorvanePublicationActionResult result) {
        sheet->finishRun(result);
    });
}

void KorvanePublicationEditorSheet::finishRun(const KorvanePublicationActionResult& result)
{
    // Cleared before either update below, so that the buttons come back and the keyboard helper
    // hears of the end. After a failure the sheet stays with the draft intact and the message
    // shown.
    m_busy = false;
    if (!result.isSuccess()) {
        m_errorMessage = result.message();
        updateFromModel();
        return;
    }
    updateFromModel();
    // Comes last, since the owner may take the sheet down in this call; nothing here uses a member
    // after it.
    if (m_onFinished)
        m_onFinished(result.message());
}

// QDialog::reject() is not called, so the dialog stays visible and emits no finished signal until
// its owner ends it.
void KorvanePublicationEditorSheet::reject()
{
    // Escape: the Cancel button's action, and nothing while the store has not answered.
    cancel();
}

void KorvanePublicationEditorSheet::closeEvent(QCloseEvent* event)
{
    // The sheet closes only through its owner; the window's close button asks as Cancel does.
    event->ignore();
    cancel();
}

#include "moc_KorvanePublicationEditorSheet.cpp"
