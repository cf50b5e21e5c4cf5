#include "KorvaneTunnelEditorSheet.h"

#include "KorvaneDocLink.h"
#include "KorvaneFormField.h"
#include "KorvaneGuard.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneProfileSelector.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSaveKeyboard.h"
#include "KorvaneScreenFit.h"
#include "KorvaneSegmentButton.h"
#include "KorvaneSettingRow.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneText.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelPasswords.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString tunnelEditorNameRuleMessage = u"Lowercase letters, numbers, hyphen, or underscore only."_s;
const QString tunnelEditorTargetMessage = u"Target must be host:port."_s;
const QString tunnelEditorPasswordNote = u"Stored in your system keyring and provided to ssh in the background. "_s;

// The draft as a save sends it: a stored password counts only while the form logs in where it was
// stored for (the same profile, bastion and account); for any other login the user gives one.
KorvaneTunnelDraft tunnelEditorDraftToSave(const KorvaneStore* store, KorvaneTunnelDraft draft)
{
    if (store && draft.hasStoredPassword && draft.originalName)
        draft.hasStoredPassword = store->tunnelPasswords().storedPasswordFits(*draft.originalName, draft);
    return draft;
}

// An orange message line: the warning symbol and the text in the caption style, wrapping.
QWidget* tunnelEditorMessageLine(const QString& objectName, KorvaneLabel** text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(objectName);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new KorvaneSymbolView(u"exclamationmark.triangle.fill"_s, 10, KorvaneLook::Role::orange, {14, 14}, line),
                   0, Qt::AlignTop);
    *text = new KorvaneLabel({}, KorvaneLook::TextStyle::caption, KorvaneLook::Role::orange, std::nullopt, line);
    (*text)->setWordWrap(true);
    row->addWidget(*text, 1);
    return line;
}

KorvaneLabel* tunnelEditorCaption(const QString& text, QWidget* parent)
{
    auto* label = new KorvaneLabel(text, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, std::nullopt, parent);
    label->setWordWrap(true);
    return label;
}

KorvaneLabel* tunnelEditorHeading(const QString& text, QWidget* parent)
{
    return new KorvaneLabel(text, KorvaneLook::TextStyle::subheadline, KorvaneLook::Role::primary, QFont::Medium, parent);
}

// The SSH section's box: the control background at half opacity in a rounded rectangle (radius
// 10) outlined in the separator colour at 40 %.
class TunnelEditorSSHBox final : public QWidget {
public:
    explicit TunnelEditorSSHBox(QWidget* parent) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        KorvaneLook::paintRoundedBox(painter, QRectF(rect()), 10, KorvaneLook::withOpacity(colors.controlBackground, 0.5),
                                     KorvaneLook::withOpacity(colors.separator, 0.4));
    }
};

// A push button that never becomes the dialog's default: Return, while the focus is on no button,
// belongs to the primary button (on a button, it presses that button).
QPushButton* tunnelEditorButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QString tunnelEditorAuthTitle(KorvaneTunnelSSHAuth auth)
{
    switch (auth) {
    case KorvaneTunnelSSHAuth::agent: return u"SSH agent"_s;
    case KorvaneTunnelSSHAuth::key: return u"Private key"_s;
    case KorvaneTunnelSSHAuth::password: return u"Password"_s;
    }
    return {};
}

// The file name of a key path, as the picker shows a key that discovery did not list.
QString tunnelEditorFileName(const QString& path)
{
    const QString name = path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    return name.isEmpty() ? path : name;
}

} // namespace

KorvaneTunnelEditorSheet::KorvaneTunnelEditorSheet(KorvaneStore* store, const KorvaneTunnelDraft& draft, QWidget* parent)
    : QDialog(parent), m_store(store), m_draft(draft), m_session(korvaneTunnelEditorSession(draft))
{
    setObjectName(u"tunnelEditor"_s);
    setWindowModality(Qt::WindowModal);
    setModal(true);
    // As tall as its content; on a narrower screen as wide as the screen, and as tall as its
    // content is there; smaller on a screen without room for that, frame included, where the form
    // scrolls.
    KorvaneScreenFit::attach(this, KorvaneScreenFit::Sizing::fixed)->setSizeForRoom([this](QSize room) {
        return sizeIn(room);
    });
    setFont(KorvaneLook::font(KorvaneLook::TextStyle::callout));
    setWindowTitle(isAddMode() ? u"Add Tunnel"_s : u"Edit Tunnel"_s);

    // Once per sheet: the private keys of ~/.ssh (one directory listing, no file is read).
    m_sshKeys = KorvaneSSHKeys::discover();

    build();
    if (m_store) {
        connect(m_store, &KorvaneStore::tunnelsChanged, this, [this] {
            m_update.schedule();
            m_decision.schedule();
            m_follow.schedule();
        });
        // A save that got no answer is decided by the tunnels as read: a read that follows a
        // failed one may bring the same list back, and a refresh is let end first.
        connect(m_store, &KorvaneStore::tunnelsReadChanged, this, [this] { m_decision.schedule(); });
        connect(m_store, &KorvaneStore::isRefreshingChanged, this, [this] { m_decision.schedule(); });
        connect(m_store, &KorvaneStore::profilesChanged, this, [this] { m_update.schedule(); });
        connect(m_store, &KorvaneStore::tunnelPasswordStoredLate, this, &KorvaneTunnelEditorSheet::passwordStoredLate);
    }
    // While the keyring is locked, the record of which tunnel each stored password is for says
    // this one's is stored, from an item Korvane stored or read itself: shown so at once, and kept
    // by an empty field, whatever the locked keyring answers now. Opening it is reason enough to
    // ask a keyring that would not give passwords again.
    const bool logsInWithPassword = m_store && m_draft.originalName && m_draft.useSSH
        && m_draft.sshAuth == KorvaneTunnelSSHAuth::password;
    if (logsInWithPassword && m_store->tunnelPasswords().storedPasswordRecorded(*m_draft.originalName)) {
        m_draft.hasStoredPassword = true;
        // What the record says is no change of the user's.
        m_session.learn([](KorvaneTunnelDraft& form) { form.hasStoredPassword = true; });
        m_store->tunnelPasswords().storedPasswordsWanted();
    }
    refresh();
    followContent();

    // Else whether the keyring holds this tunnel's password is asked without waiting: a locked
    // keyring may hold the question for as long as its unlock prompt is up. A password left under
    // the name by another tunnel is not this one's: it is neither offered nor kept by an empty field.
    if (logsInWithPassword && !m_draft.hasStoredPassword
        && m_store->tunnelPasswords().storedPasswordIsFor(*m_draft.originalName)) {
        korvaneWhenDone(this, m_store->tunnelPasswords().storedPasswordShown(*m_draft.originalName),
                        [](KorvaneTunnelEditorSheet* sheet, bool stored) { sheet->learnStoredPassword(stored); });
    }
}

KorvaneTunnelEditorSheet::~KorvaneTunnelEditorSheet() = default;

void KorvaneTunnelEditorSheet::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"tunnelEditor.scroll"_s);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* column = new QWidget;
    column->setObjectName(u"tunnelEditor.column"_s);
    column->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(16);

    // 1. Title.
    m_title = new KorvaneLabel({}, KorvaneLook::TextStyle::title3, KorvaneLook::Role::primary, QFont::DemiBold, column);
    m_title->setObjectName(u"tunnelEditor.title"_s);
    stack->addWidget(m_title);
    m_noticeLine = tunnelEditorMessageLine(u"tunnelEditor.changeNotice"_s, &m_notice, column);
    stack->addWidget(m_noticeLine);

    // 2. Profile.
    auto* profileBlock = new QVBoxLayout;
    profileBlock->setSpacing(KorvaneLook::Spacing::fieldStack);
    profileBlock->addWidget(tunnelEditorHeading(u"Profile"_s, column));
    profileBlock->addWidget(
        tunnelEditorCaption(u"The tailnet this tunnel routes through. Never falls back to another profile."_s, column));
    m_profile = new KorvaneProfileSelector(column);
    m_profile->setObjectName(u"tunnelEditor.profile"_s);
    connect(m_profile, &KorvaneProfileSelector::selectionChanged, this,
            [this](const QString& name) { editDraft([&name](KorvaneTunnelDraft& draft) { draft.profile = name; }); });
    profileBlock->addWidget(m_profile);
    stack->addLayout(profileBlock);

    // 3, 4. Name and its message.
    m_name = new KorvaneFormField(u"Name"_s, u"Short identifier (lowercase letters, numbers, - or _)."_s, m_draft.name,
                                  u"prod-db"_s, true, column);
    m_name->setObjectName(u"tunnelEditor.name"_s);
    connect(m_name, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { editDraft([&text](KorvaneTunnelDraft& draft) { draft.name = text; }); });
    stack->addWidget(m_name);
    m_nameMessageLine = tunnelEditorMessageLine(u"tunnelEditor.nameMessage"_s, &m_nameMessage, column);
    stack->addWidget(m_nameMessageLine);

    // 5, 6. Target and its message.
    m_target = new KorvaneFormField(u"Target"_s, u"The service to reach, as host:port."_s, m_draft.target,
                                    u"postgres.corp.internal:5432"_s, true, column);
    m_target->setObjectName(u"tunnelEditor.target"_s);
    connect(m_target, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { editDraft([&text](KorvaneTunnelDraft& draft) { draft.target = text; }); });
    stack->addWidget(m_target);
    KorvaneLabel* targetText = nullptr;
    m_targetMessageLine = tunnelEditorMessageLine(u"tunnelEditor.targetMessage"_s, &targetText, column);
    targetText->setPlainText(tunnelEditorTargetMessage);
    stack->addWidget(m_targetMessageLine);

    // 7. Through an SSH bastion.
    m_sshRow = new KorvaneSettingRow(u"Forward through an SSH bastion"_s,
                                     u"For targets reachable only from inside the remote network. Korvane keeps a "
                                     u"background ssh -L up through the bastion."_s,
                                     m_draft.useSSH, column);
    m_sshRow->setObjectName(u"tunnelEditor.ssh"_s);
    connect(m_sshRow, &KorvaneSettingRow::isOnChanged, this,
            [this](bool on) { editDraft([on](KorvaneTunnelDraft& draft) { draft.useSSH = on; }); });
    stack->addWidget(m_sshRow);

    // 8. The SSH section.
    m_sshSection = new TunnelEditorSSHBox(column);
    m_sshSection->setObjectName(u"tunnelEditor.sshSection"_s);
    auto* ssh = new QVBoxLayout(m_sshSection);
    ssh->setContentsMargins(14, 14, 14, 14);
    ssh->setSpacing(16);
    auto* hostLine = new QHBoxLayout;
    hostLine->setSpacing(12);
    m_bastion = new KorvaneFormField(u"Bastion host"_s, u"A tailnet node of this profile."_s, m_draft.bastion,
                                     u"bastion.example-tailnet.ts.net"_s, true, m_sshSection);
    m_bastion->setObjectName(u"tunnelEditor.bastion"_s);
    connect(m_bastion, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { editDraft([&text](KorvaneTunnelDraft& draft) { draft.bastion = text; }); });
    m_user = new KorvaneFormField(u"SSH user"_s, u"The account on the bastion."_s, m_draft.sshUser, u"deploy"_s, true,
                                  m_sshSection);
    m_user->setObjectName(u"tunnelEditor.sshUser"_s);
    connect(m_user, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { editDraft([&text](KorvaneTunnelDraft& draft) { draft.sshUser = text; }); });
    hostLine->addWidget(m_bastion, 1, Qt::AlignTop);
    hostLine->addWidget(m_user, 1, Qt::AlignTop);
    ssh->addLayout(hostLine);

    auto* auth = new QVBoxLayout;
    auth->setSpacing(KorvaneLook::Spacing::fieldStack);
    auth->addWidget(tunnelEditorHeading(u"Authentication"_s, m_sshSection));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const KorvaneTunnelSSHAuth method : korvaneTunnelSSHAuthCases()) {
        auto* segment = new KorvaneSegmentButton(tunnelEditorAuthTitle(method), m_sshSection);
        segment->setObjectName(u"tunnelEditor.auth:"_s + korvaneRawValue(method));
        group->addButton(segment);
        segments->addWidget(segment, 1);
        connect(segment, &QPushButton::clicked, this,
                [this, method] { editDraft([method](KorvaneTunnelDraft& draft) { draft.sshAuth = method; }); });
        m_authButtons.append(segment);
    }
    auth->addLayout(segments);

    KorvaneLabel* agent =
        tunnelEditorCaption(u"Uses your running ssh-agent and default identities. Nothing is stored."_s, m_sshSection);
    agent->setObjectName(u"tunnelEditor.agentNote"_s);
    m_agentNote = agent;
    auth->addWidget(m_agentNote);

    m_keyChooser = new QWidget(m_sshSection);
    m_keyChooser->setObjectName(u"tunnelEditor.keyChooser"_s);
    auto* keyColumn = new QVBoxLayout(m_keyChooser);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(KorvaneLook::Spacing::fieldStack);
    auto* keyLine = new QHBoxLayout;
    keyLine->setSpacing(10);
    m_keyPicker = new QComboBox(m_keyChooser);
    m_keyPicker->setObjectName(u"tunnelEditor.keyPicker"_s);
    m_keyPicker->setAccessibleName(u"Private key"_s);
    m_keyPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_keyPicker->setMinimumContentsLength(12);
    connect(m_keyPicker, &QComboBox::activated, this, [this](int index) {
        if (m_updatingKeyPicker || index < 0)
            return;
        const QString path = m_keyPicker->itemData(index).toString();
        editDraft([&path](KorvaneTunnelDraft& draft) { draft.identityFile = path; });
    });
    keyLine->addWidget(m_keyPicker, 1);
    m_browse = tunnelEditorButton(u"Browse…"_s, m_keyChooser);
    m_browse->setObjectName(u"tunnelEditor.browse"_s);
    connect(m_browse, &QPushButton::clicked, this, &KorvaneTunnelEditorSheet::browseForKey);
    keyLine->addWidget(m_browse);
    keyColumn->addLayout(keyLine);
    m_keyHint = tunnelEditorCaption({}, m_keyChooser);
    m_keyHint->setObjectName(u"tunnelEditor.keyHint"_s);
    keyColumn->addWidget(m_keyHint);
    auth->addWidget(m_keyChooser);

    m_passwordPart = new QWidget(m_sshSection);
    m_passwordPart->setObjectName(u"tunnelEditor.passwordPart"_s);
    auto* passwordColumn = new QVBoxLayout(m_passwordPart);
    passwordColumn->setContentsMargins(0, 0, 0, 0);
    passwordColumn->setSpacing(KorvaneLook::Spacing::fieldStack);
    m_password = new QLineEdit(m_passwordPart);
    m_password->setObjectName(u"tunnelEditor.password"_s);
    m_password->setAccessibleName(u"SSH password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setFont(KorvaneLook::font(KorvaneLook::TextStyle::body));
    KorvaneLook::keepPlaceholderReadable(m_password);
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& text) { editDraft([&text](KorvaneTunnelDraft& draft) { draft.password = text; }); });
    passwordColumn->addWidget(m_password);
    m_passwordHint = tunnelEditorCaption({}, m_passwordPart);
    m_passwordHint->setObjectName(u"tunnelEditor.passwordHint"_s);
    passwordColumn->addWidget(m_passwordHint);
    auth->addWidget(m_passwordPart);
    ssh->addLayout(auth);
    stack->addWidget(m_sshSection);

    // 9. Local endpoint.
    m_listen = new KorvaneFormField(u"Local endpoint"_s,
                                    u"The 127.0.0.1 address your client connects to — e.g. in TablePlus set Host "
                                    u"127.0.0.1 and this Port. Leave blank and Korvane picks a fixed free port for you."_s,
                                    m_draft.listen, u"auto"_s, true, column);
    m_listen->setObjectName(u"tunnelEditor.listen"_s);
    connect(m_listen, &KorvaneFormField::textEdited, this,
            [this](const QString& text) { editDraft([&text](KorvaneTunnelDraft& draft) { draft.listen = text; }); });
    stack->addWidget(m_listen);

    // 10. Documentation.
    stack->addWidget(new KorvaneDocLink(u"How tunnels work"_s, KorvaneSiteLinks::link(u"/docs/tunnels"), column), 0,
                     Qt::AlignLeft);

    // 11. The last failed save's sentence.
    m_saveErrorLine = tunnelEditorMessageLine(u"tunnelEditor.saveError"_s, &m_saveError, column);
    stack->addWidget(m_saveErrorLine);

    // 12. Footer.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_cancel = tunnelEditorButton(u"Cancel"_s, column);
    m_cancel->setObjectName(u"tunnelEditor.cancel"_s);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_primary = new KorvaneProminentButton({}, column);
    m_primary->setObjectName(u"tunnelEditor.primary"_s);
    m_primary->setAutoDefault(true);
    connect(m_primary, &QPushButton::clicked, this, [this] { saveFrom(m_primary); });
    footer->addWidget(m_primary);
    stack->addLayout(footer);
    m_keyboard = new KorvaneSaveKeyboard(this, column, {m_cancel, m_primary});
    m_keyboard->watchSaveButton(m_primary);
    stack->addStretch(1);

    // The sheet's subtitles are full sentences: they wrap onto as many lines as they need.
    for (KorvaneFormField* field : {m_name, m_target, m_bastion, m_user, m_listen}) {
        if (field->subtitleLabel())
            field->subtitleLabel()->setMaximumHeight(QWIDGETSIZE_MAX);
    }

    m_scroll->setWidget(column);
    // The default button is named once the content is inside the dialog: a button made default
    // before its dialog is known is forgotten as the default the first time the focus leaves it,
    // and Return then does nothing.
    m_primary->setDefault(true);
    // The scroll area turns the background on; the sheet paints its own.
    column->setAutoFillBackground(false);
    // A section or a message that comes or goes changes the content's height: the sheet follows.
    column->installEventFilter(this);
}

int KorvaneTunnelEditorSheet::contentHeight(int width) const
{
    const QLayout* layout = m_scroll->widget() ? m_scroll->widget()->layout() : nullptr;
    if (!layout)
        return 0;
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

QSize KorvaneTunnelEditorSheet::sizeIn(QSize room) const
{
    const int width = std::min(sheetWidth, room.width());
    return {width, contentHeight(width)};
}

void KorvaneTunnelEditorSheet::followContent()
{
    m_followQueued = false;
    if (KorvaneScreenFit* fit = KorvaneScreenFit::of(this)) {
        fit->setPreferredSize(sizeIn(KorvaneScreenFit::fittedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                                  KorvaneScreenFit::availableArea(this),
                                                                  KorvaneScreenFit::frameMargins(this))));
        if (!isVisible())
            fit->fit();
        // Inside another widget (a picture of it) there is no screen: it takes the content's size.
        if (!isWindow())
            setFixedSize(sheetWidth, contentHeight());
        // With room for the whole content, no scroll bar takes width from it: in a narrower
        // column the texts wrap onto more lines, and the content would no longer fit.
        m_scroll->setVerticalScrollBarPolicy(this->height() >= contentHeight(this->width()) ? Qt::ScrollBarAlwaysOff
                                                                                            : Qt::ScrollBarAsNeeded);
    }
}

void KorvaneTunnelEditorSheet::showEvent(QShowEvent* event)
{
    // A message shown before the sheet was lays its content out without asking for it.
    followContent();
    QDialog::showEvent(event);
}

bool KorvaneTunnelEditorSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched == m_scroll->widget() && !m_followQueued) {
        m_followQueued = true;
        QTimer::singleShot(0, this, &KorvaneTunnelEditorSheet::followContent);
    }
    return QDialog::eventFilter(watched, event);
}

QAbstractButton* KorvaneTunnelEditorSheet::authButton(KorvaneTunnelSSHAuth auth) const
{
    const qsizetype index = korvaneTunnelSSHAuthCases().indexOf(auth);
    return index >= 0 && index < m_authButtons.size() ? m_authButtons.at(index) : nullptr;
}

bool KorvaneTunnelEditorSheet::canSave() const
{
    if (!m_store || m_isSaving || !tunnelEditorDraftToSave(m_store, m_draft).isReadyToSave())
        return false;
    return !m_draft.nameConflict(m_store->tunnels()).has_value();
}

QString KorvaneTunnelEditorSheet::nameMessage() const
{
    return m_nameMessageLine->isHidden() ? QString() : m_nameMessage->plainText();
}

QString KorvaneTunnelEditorSheet::targetMessage() const
{
    return m_targetMessageLine->isHidden() ? QString() : tunnelEditorTargetMessage;
}

QString KorvaneTunnelEditorSheet::keyHint() const { return m_keyHint->plainText(); }

QString KorvaneTunnelEditorSheet::passwordHint() const { return m_passwordHint->plainText(); }

QString KorvaneTunnelEditorSheet::changeNotice() const
{
    return m_session.notice(m_draft, m_gone);
}

void KorvaneTunnelEditorSheet::followListed()
{
    // A save under way, or one that got no answer and is not decided yet, decides for itself; a
    // new tunnel has nothing to follow.
    if (m_closed || m_isSaving || m_unansweredDraft || !m_store || !m_store->tunnelsRead() || !m_session.item())
        return;
    m_gone = m_session.followListed(m_store->tunnels(), m_draft, [](const KorvaneTunnel& item) {
        return korvaneTunnelEditorSession(KorvaneTunnelDraft(item));
    });
    refresh();
}

void KorvaneTunnelEditorSheet::editDraft(const std::function<void(KorvaneTunnelDraft&)>& change)
{
    if (m_keyboard)
        m_keyboard->changedAtTheKeyboard();
    change(m_draft);
    // A save that got no answer is decided only for the draft it sent.
    if (m_unansweredDraft && *m_unansweredDraft != m_draft)
        m_unansweredDraft.reset();
    refresh();
}

void KorvaneTunnelEditorSheet::refresh()
{
    const QString title = isAddMode() ? u"Add Tunnel"_s : u"Edit Tunnel"_s;
    m_title->setPlainText(title);
    setWindowTitle(title);
    const QString notice = changeNotice();
    m_notice->setPlainText(notice);
    m_noticeLine->setHidden(notice.isEmpty());

    m_profile->setProfiles(m_store ? korvaneMockupOrder(m_store->profiles()) : QList<KorvaneProfile>());
    m_profile->setSelection(m_draft.profile);

    m_name->setText(m_draft.name);
    QString nameMessage;
    if (!m_draft.isValidName())
        nameMessage = tunnelEditorNameRuleMessage;
    else if (m_store)
        nameMessage = m_draft.nameConflict(m_store->tunnels()).value_or(QString());
    m_nameMessage->setPlainText(nameMessage);
    m_nameMessageLine->setHidden(nameMessage.isEmpty());

    m_target->setText(m_draft.target);
    m_targetMessageLine->setHidden(m_draft.isValidTarget());

    m_sshRow->setOn(m_draft.useSSH);
    m_sshSection->setHidden(!m_draft.useSSH);
    m_bastion->setText(m_draft.bastion);
    m_user->setText(m_draft.sshUser);
    for (const KorvaneTunnelSSHAuth method : korvaneTunnelSSHAuthCases())
        authButton(method)->setChecked(m_draft.sshAuth == method);
    m_agentNote->setHidden(m_draft.sshAuth != KorvaneTunnelSSHAuth::agent);
    m_keyChooser->setHidden(m_draft.sshAuth != KorvaneTunnelSSHAuth::key);
    m_passwordPart->setHidden(m_draft.sshAuth != KorvaneTunnelSSHAuth::password);

    refreshKeyPicker();
    if (m_draft.identityFile.isEmpty())
        m_keyHint->setPlainText(m_sshKeys.isEmpty() ? u"No keys found in ~/.ssh — use Browse to pick one."_s
                                                    : u"Pick a private key from ~/.ssh, or Browse for another."_s);
    else
        m_keyHint->setPlainText(m_draft.identityFile);

    if (m_password->text() != m_draft.password)
        m_password->setText(m_draft.password);
    const bool storedShown = tunnelEditorDraftToSave(m_store, m_draft).hasStoredPassword;
    m_password->setPlaceholderText(storedShown ? u"•••••••• (stored)"_s : u"SSH password"_s);
    m_passwordHint->setPlainText(tunnelEditorPasswordNote
                                 + (storedShown ? u"Leave blank to keep the saved one."_s : QString()));

    m_listen->setText(m_draft.listen);

    m_saveError->setPlainText(m_errorMessage);
    m_saveErrorLine->setHidden(m_errorMessage.isEmpty());

    m_primary->setLabel(isAddMode() ? u"Add Tunnel"_s : u"Save Changes"_s);
    m_primary->setEnabled(canSave());
    if (m_keyboard && !m_isSaving)
        m_keyboard->saveEnded();
}

void KorvaneTunnelEditorSheet::refreshKeyPicker()
{
    QList<std::pair<QString, QString>> entries;
    if (m_draft.identityFile.isEmpty())
        entries.append({u"Choose a key…"_s, QString()});
    bool listed = false;
    for (const KorvaneSSHKey& key : m_sshKeys) {
        entries.append({key.name, key.path});
        listed = listed || key.path == m_draft.identityFile;
    }
    if (!m_draft.identityFile.isEmpty() && !listed)
        entries.append({tunnelEditorFileName(m_draft.identityFile), m_draft.identityFile});

    m_updatingKeyPicker = true;
    bool same = m_keyPicker->count() == entries.size();
    for (int index = 0; same && index < entries.size(); ++index) {
        same = m_keyPicker->itemText(index) == entries.at(index).first
            && m_keyPicker->itemData(index).toString() == entries.at(index).second;
    }
    if (!same) {
        m_keyPicker->clear();
        for (const auto& [name, path] : entries)
            m_keyPicker->addItem(name, path);
    }
    for (int index = 0; index < entries.size(); ++index) {
        if (entries.at(index).second == m_draft.identityFile) {
            m_keyPicker->setCurrentIndex(index);
            break;
        }
    }
    m_updatingKeyPicker = false;
}

void KorvaneTunnelEditorSheet::save()
{
    saveFrom(nullptr);
}

void KorvaneTunnelEditorSheet::saveFrom(QAbstractButton* button)
{
    if (!canSave())
        return;
    if (m_keyboard)
        m_keyboard->saveStarts(button);
    sendSave(false);
}

void KorvaneTunnelEditorSheet::decideUnansweredSave()
{
    // A save under way decides for itself; when it ends, it looks again. A refresh is let end
    // first: the stored passwords it hands the service go out before the one kept here.
    if (m_closed || m_isSaving || !m_store || m_store->isRefreshing() || !m_unansweredDraft)
        return;
    switch (m_store->unansweredTunnelSave(*m_unansweredDraft, m_unansweredSent)) {
    case KorvaneStore::UnansweredTunnelSave::undecided:
        return;
    case KorvaneStore::UnansweredTunnelSave::nameTaken:
        // Another tunnel holds the name now: the save is decided as not saved, and the draft
        // stays as the user left it (its name shows as taken).
        m_errorMessage = KorvaneTunnelErrorMessage::nameTakenWithoutAnswer(m_unansweredDraft->nameKey());
        m_unansweredDraft.reset();
        refresh();
        QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_saveErrorLine); });
        return;
    case KorvaneStore::UnansweredTunnelSave::saved:
        break;
    }
    m_unansweredDraft.reset();
    sendSave(true);
}

void KorvaneTunnelEditorSheet::sendSave(bool foundSaved)
{
    m_isSaving = true;
    m_sentDraft = m_draft;
    refresh();
    // Found saved after it got no answer: only what follows an answer is left to do.
    KorvaneTunnelEditorSession session = m_session;
    session.edit(m_draft);
    // Once the service holds the tunnel, the save may still wait for the keyring (an unlock
    // prompt): the sheet is the saved tunnel's from then on.
    const QPointer<KorvaneTunnelEditorSheet> sheet(this);
    std::function<void(const QString&)> passwordWaits = [sheet](const QString& savedName) {
        if (sheet)
            sheet->passwordWaits(savedName);
    };
    QCoro::Task<KorvaneStore::TunnelSaveResult> saving =
        foundSaved ? m_store->keepUnansweredTunnelSave(m_draft, std::move(passwordWaits))
                   : m_store->saveTunnelDraft(std::move(session), std::move(passwordWaits));
    korvaneWhenDone(this, std::move(saving),
                    [](KorvaneTunnelEditorSheet* sheet, const KorvaneStore::TunnelSaveResult& result) {
                        sheet->finishSave(result.error, result.tunnelSaved, result.savedName, result.passwordStored,
                                          result.unanswered, result.sent);
                    });
}

void KorvaneTunnelEditorSheet::finishSave(const std::optional<QString>& error, bool tunnelSaved,
                                          const QString& savedName, bool passwordStored, bool unanswered,
                                          const std::optional<KorvaneEditableTunnel>& sent)
{
    // A sheet the user already closed shows nothing more and closes nothing.
    if (m_closed)
        return;
    m_isSaving = false;
    if (!error) {
        accept();
        return;
    }
    if (tunnelSaved) {
        // The password was not kept, or the service did not answer but the refresh after it
        // found the tunnel saved: the sheet stays open on the tunnel as it is saved now, under
        // the name that was saved (not one typed while the save ran), so saving again edits it.
        becomeSaved(savedName);
        if (passwordStored)
            m_draft.hasStoredPassword = true;
        else if (KorvaneText::trimmed(m_draft.password).isEmpty())
            // An empty password field no longer claims a stored password under this name (a
            // moved one stayed under the old name).
            m_draft.hasStoredPassword = false;
    } else if (unanswered && m_draft == m_sentDraft) {
        // Not found saved yet: a later read of the tunnels may find it. A save refused after it
        // (its name taken, say) leaves it to be decided.
        m_unansweredDraft = m_sentDraft;
        m_unansweredSent = sent;
    }
    m_errorMessage = *error;
    refresh();
    // The tunnels may have been read while this save ran.
    if (m_unansweredDraft)
        m_decision.schedule();
    else
        m_follow.schedule();
    // The sentence sits above the footer, which a long form may have scrolled out of sight.
    QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_saveErrorLine); });
}

void KorvaneTunnelEditorSheet::becomeSaved(const QString& savedName)
{
    m_draft.originalName = savedName;
    // What the user changes from now on is measured against what the save sent; what was changed
    // elsewhere before it is no longer news.
    KorvaneTunnelDraft sent = m_sentDraft;
    sent.originalName = savedName;
    m_session = korvaneTunnelEditorSession(sent);
    m_unansweredDraft.reset();
    m_gone = false;
}

void KorvaneTunnelEditorSheet::passwordWaits(const QString& savedName)
{
    if (m_closed || !m_isSaving)
        return;
    // Saved: the sheet edits the saved tunnel while its save waits for the keyring, and says so.
    becomeSaved(savedName);
    m_errorMessage = KorvaneTunnelErrorMessage::passwordWaitsForKeyring;
    refresh();
    QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_saveErrorLine); });
}

void KorvaneTunnelEditorSheet::passwordStoredLate(const QString& tunnelName)
{
    // Said only where the sheet said the keyring had not stored it in time.
    if (m_closed || m_isSaving || m_draft.originalName != tunnelName
        || m_errorMessage != KorvaneTunnelErrorMessage::passwordNotAnswered)
        return;
    m_errorMessage = KorvaneTunnelErrorMessage::passwordStoredLate;
    m_draft.hasStoredPassword = true;
    m_session.learn([](KorvaneTunnelDraft& form) { form.hasStoredPassword = true; });
    m_sentDraft.hasStoredPassword = true;
    refresh();
}

void KorvaneTunnelEditorSheet::learnStoredPassword(bool stored)
{
    if (m_closed)
        return;
    m_draft.hasStoredPassword = stored;
    // The keyring's answer is no change of the user's: the form does not count it as an edit, and
    // a save sent before it is still this draft's.
    m_session.learn([stored](KorvaneTunnelDraft& form) { form.hasStoredPassword = stored; });
    m_sentDraft.hasStoredPassword = stored;
    if (m_unansweredDraft)
        m_unansweredDraft->hasStoredPassword = stored;
    refresh();
}

void KorvaneTunnelEditorSheet::browseForKey()
{
    if (m_keyDialog) {
        m_keyDialog->raise();
        m_keyDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, u"Choose Key"_s, QDir::home().filePath(u".ssh"_s));
    dialog->setObjectName(u"tunnelEditor.keyFileDialog"_s);
    // Qt's own dialog: it honours the hidden-files filter and the start folder on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dialog->setLabelText(QFileDialog::Accept, u"Choose Key"_s);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (m_closed || file.isEmpty())
            return;
        editDraft([&file](KorvaneTunnelDraft& draft) { draft.identityFile = file; });
    });
    m_keyDialog = dialog;
    dialog->open();
}

void KorvaneTunnelEditorSheet::done(int result)
{
    m_closed = true;
    if (m_keyDialog)
        m_keyDialog->close();
    QDialog::done(result);
}

void KorvaneTunnelEditorSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvaneTunnelEditorSheet.cpp"
