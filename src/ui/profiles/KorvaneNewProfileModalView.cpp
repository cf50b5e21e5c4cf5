/*
 * Takes a new tailnet connection from an editable form through creation, router restart and login,
 * ending in an approval card, a pending-login page, a failure page or a closed panel. Every
 * control edits the same draft by way of setDraft(), and updateForm() writes that draft back to
 * the controls, the notes and the "Continue" button. saveAndContinue() hands a copy of the draft
 * to runCreation(), which goes on to attemptLogin(); both report progress through setStage(),
 * which swaps the visible page. These two are coroutines that hold wizard and store weakly and
 * test them again after each wait, so the work can outlast the wizard but ends with the store.
 */
#include "KorvaneNewProfileModalView.h"

#include "KorvaneCancellationToken.h"
#include "KorvaneDialogKeys.h"
#include "KorvaneDivider.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneLook.h"
#include "KorvaneNewProfileNotes.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSegmentButton.h"
#include "KorvaneSleeping.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneText.h"
#include "KorvaneUrlOpener.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;
using Kind = KorvaneNewProfileStage::Kind;

namespace {

// A one-pixel rule across the wizard in the separator colour.
// The large progress spinner of the working stage: twelve spokes, the leading one darkest,
// turning while it is shown.
class NewProfileSpinner final : public QWidget {
public:
    // The timer is only set up here; showEvent() starts it.
    explicit NewProfileSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
    {
        setFixedSize(32, 32);
        setAccessibleName(u"In progress"_s);
        // Whole milliseconds: 1000 / 12 gives 83, so a full turn takes 12 * 83 = 996 ms.
        m_timer->setInterval(1000 / steps);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % steps;
            update();
        });
    }

protected:
    // Starting and stopping with visibility means a page that setStage() has hidden causes no more
    // ticks while it waits for deletion.
    void showEvent(QShowEvent*) override { m_timer->start(); }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(rect().center() + QPointF(0.5, 0.5));
        const QColor color = KorvaneLook::colors(palette()).secondary;
        QPen pen(color, 3, Qt::SolidLine, Qt::RoundCap);
        for (int i = 0; i < steps; ++i) {
            // How many ticks ago this spoke was the leading one. With m_step 2, spoke 2 has age 0,
            // spoke 1 age 1 and spoke 3 age 11. Adding `steps` first keeps the left side of % from
            // going negative, which in C++ would give a negative age.
            const int age = (steps + m_step - i) % steps;
            QColor spoke = color;
            // Fades evenly with age, from the full alpha at age 0 to a quarter of it at age 11
            // (1.0 - 0.75 * 11 / 11), so the oldest spoke stays visible.
            spoke.setAlphaF(color.alphaF() * (1.0 - 0.75 * age / (steps - 1)));
            pen.setColor(spoke);
            painter.setPen(pen);
            // Saved and restored around each spoke because rotate() adds to the current transform;
            // without that the angles would pile up.
            painter.save();
            // Spokes are 30 degrees apart and run clockwise, because y points down: spoke 0 points
            // up and spoke 3, at 90 degrees, to the right.
            painter.rotate(360.0 * i / steps);
            // The round cap adds half the pen's width, so the spoke reaches 14 + 1.5 = 15.5 from
            // the centre and still fits the 32-pixel widget. A longer spoke or a thicker pen needs
            // a larger fixed size.
            painter.drawLine(QPointF(0, -8), QPointF(0, -14));
            painter.restore();
        }
    }

private:
    static constexpr int steps = 12;
    QTimer* m_timer;
    int m_step = 0;
};

// Makes an empty, hidden warning line for placing under a field. A hidden widget takes no room in
// a layout, so the form closes up until showNewProfileNote() has something to say.
KorvaneLabel* newProfileNote(const QString& objectName, QWidget* parent)
{
    auto* note = new KorvaneLabel(QString(), TextStyle::modalLabel, Role::orange, std::nullopt, parent);
    note->setObjectName(objectName);
    note->setWordWrap(true);
    note->hide();
    return note;
}

// Visibility follows whether there is a note, not whether it has text: no value clears and hides
// the label, while an empty string would show an empty line.
void showNewProfileNote(KorvaneLabel* label, const std::optional<QString>& note)
{
    label->setPlainText(note.value_or(QString()));
    label->setVisible(note.has_value());
}

KorvaneLabel* newProfileHelp(const QString& text, QWidget* parent)
{
    auto* help = new KorvaneLabel(text, TextStyle::modalBody, Role::secondary, std::nullopt, parent);
    help->setWordWrap(true);
    return help;
}

// Makes one of the plain buttons, "Cancel" or "Close". The page that places it connects its action
// and binds its key.
QPushButton* newProfileButton(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFont(KorvaneLook::font(TextStyle::modalBody));
    // An auto-default button in a dialog answers Return while it has the focus. Return belongs to
    // the page's prominent button, which korvaneBindDialogKeys() is given for that.
    button->setAutoDefault(false);
    return button;
}

KorvaneProminentButton* newProfileProminentButton(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* button = new KorvaneProminentButton(title, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    return button;
}

// A toggle of the form with its help text below it.
QWidget* newProfileToggle(QCheckBox* toggle, const QString& help, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // The form creates its check boxes without a parent; from here on the holder owns the toggle,
    // and it is deleted with the form page.
    toggle->setParent(holder);
    toggle->setFont(KorvaneLook::font(TextStyle::body));
    layout->addWidget(toggle);
    layout->addWidget(newProfileHelp(help, holder));
    return holder;
}

} // namespace

// The draft is copied into m_draft and then moved into m_openedDraft. Members are initialised in
// the order of their declaration, so m_draft has to be declared first or it would copy a
// moved-from draft. m_openedDraft keeps the starting values that holdsUnsavedInput() compares
// with.
KorvaneNewProfileModalView::KorvaneNewProfileModalView(KorvaneStore& store, CloseAction closeAction, ResizeAction resize,
                                                       KorvaneProfileDraft draft, QWidget* parent)
    : QWidget(parent)
    , m_store(&store)
    , m_close(std::move(closeAction))
    , m_resize(std::move(resize))
    , m_draft(draft)
    , m_openedDraft(std::move(draft))
    , m_storeUpdate(this, [this] { updateForm(); })
{
    setObjectName(u"newProfile"_s);
    setAccessibleName(u"Add Tailnet Connection"_s);
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    // The form page is built once and kept for the wizard's whole life, unlike the pages of the
    // other stages, which setStage() builds anew and deletes.
    m_formPage = buildFormPage();
    m_pages->addWidget(m_formPage);
    m_pages->setCurrentWidget(m_formPage);
    // The panel is made at the form's size; later stages ask for theirs through `resize`.
    applyStageSize();

    // Store changes reach updateForm() through m_storeUpdate, because the notes and "Continue"
    // depend on the store's configuration and environment as well as on the draft.
    const auto schedule = [this] { m_storeUpdate.schedule(); };
    connect(&store, &KorvaneStore::editableConfigChanged, this, schedule);
    connect(&store, &KorvaneStore::environmentChanged, this, schedule);
    // The check boxes, the backend segments, the appearance picker, the notes and the state of
    // "Continue" get their first values here; building the form gives starting values only to the
    // text fields.
    updateForm();
}

// Builds the scrolling fields with a fixed footer below them, then connects each control. A
// control's handler changes a copy of the draft and passes it to setDraft(), so no handler has to
// update notes or buttons itself.
QWidget* KorvaneNewProfileModalView::buildFormPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"newProfile.form"_s);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(u"newProfile.scroll"_s);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the column follow the viewport's width, so the help texts wrap instead of running out
    // to the side, where there is no scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it and
    // everything inside it.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    layout->addWidget(new KorvaneLabel(u"Add Tailnet Connection"_s, TextStyle::modalTitle, Role::primary, std::nullopt, column));
    layout->addWidget(new KorvaneDivider(column));

    m_name = new KorvaneFormField(u"Name"_s,
                                  u"Internal identifier used by Korvane. Keep it short, lowercase, and without spaces."_s,
                                  m_draft.name, std::nullopt, false, column);
    m_name->setObjectName(u"newProfile.name"_s);
    layout->addWidget(m_name);
    m_nameNote = newProfileNote(u"newProfile.nameNote"_s, column);
    layout->addWidget(m_nameNote);

    m_displayName = new KorvaneFormField(u"Display name"_s,
                                         u"Friendly name shown in the menu, settings, logs, and route reports."_s,
                                         m_draft.displayName, std::nullopt, false, column);
    m_displayName->setObjectName(u"newProfile.displayName"_s);
    layout->addWidget(m_displayName);

    m_suffixes = new KorvaneSuffixTokenField(
        u"Tailnet suffix"_s,
        u"Domain suffix that belongs to this tailnet. Korvane uses it to decide which connection owns a request."_s,
        m_draft.suffixesText, column);
    m_suffixes->setObjectName(u"newProfile.suffixes"_s);
    layout->addWidget(m_suffixes);
    m_suffixNote = newProfileNote(u"newProfile.suffixNote"_s, column);
    layout->addWidget(m_suffixNote);

    m_routes = new KorvaneFormField(u"Subnet routes (IP)"_s,
                                    u"Optional CIDRs or IP addresses routed to this tailnet, separated by commas."_s,
                                    m_draft.ipRoutesText, std::nullopt, false, column);
    m_routes->setObjectName(u"newProfile.routes"_s);
    layout->addWidget(m_routes);

    m_hostname = new KorvaneFormField(
        u"Router hostname"_s, u"Tailnet machine name for this connection. Leave blank to auto-generate it from the name."_s,
        m_draft.hostname, u"Auto-generated"_s, false, column);
    m_hostname->setObjectName(u"newProfile.hostname"_s);
    layout->addWidget(m_hostname);
    m_hostnameNote = newProfileNote(u"newProfile.hostnameNote"_s, column);
    layout->addWidget(m_hostnameNote);

    m_appearance = new KorvaneProfileAppearancePicker(column);
    layout->addWidget(m_appearance);
    connect(m_appearance, &KorvaneProfileAppearancePicker::iconChosen, this, [this](const QString& icon) {
        // The change has to be made in a copy. Writing to m_draft directly would make setDraft()
        // find the two drafts equal and return before updateForm().
        KorvaneProfileDraft draft = m_draft;
        draft.icon = icon;
        setDraft(draft);
    });
    connect(m_appearance, &KorvaneProfileAppearancePicker::colorChosen, this, [this](const QString& color) {
        KorvaneProfileDraft draft = m_draft;
        draft.color = color;
        setDraft(draft);
    });

    m_matchRoot = new QCheckBox(u"Match root suffix"_s);
    m_matchRoot->setObjectName(u"newProfile.matchRoot"_s);
    layout->addWidget(newProfileToggle(
        m_matchRoot,
        u"When enabled, requests for the suffix itself are routed to this connection, not only its subdomains."_s,
        column));
    m_acceptRoutes = new QCheckBox(u"Accept subnet routes"_s);
    m_acceptRoutes->setObjectName(u"newProfile.acceptRoutes"_s);
    layout->addWidget(newProfileToggle(
        m_acceptRoutes, u"When enabled, this connection accepts subnet routes advertised by other nodes on the tailnet."_s,
        column));

    auto* backend = new QWidget(column);
    auto* backendLayout = new QVBoxLayout(backend);
    backendLayout->setContentsMargins(0, 0, 0, 0);
    backendLayout->setSpacing(8);
    backendLayout->addWidget(new KorvaneLabel(u"Backend"_s, TextStyle::modalSection, Role::primary, std::nullopt, backend));
    auto* segments = new QWidget(backend);
    segments->setObjectName(u"newProfile.backend"_s);
    segments->setAccessibleName(u"Backend"_s);
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    // Builds one backend segment. Its `value` is at once the caption, the end of the object name
    // and the text stored in the draft, so changing the caption would change what is saved and
    // what updateForm() compares with.
    const auto segment = [&](const QString& value) {
        auto* button = new KorvaneSegmentButton(value, segments);
        button->setObjectName(u"newProfile.backend:"_s + value);
        button->setFont(KorvaneLook::font(TextStyle::modalBody));
        button->setMinimumWidth(96);
        group->addButton(button);
        segmentsLayout->addWidget(button);
        // In the exclusive group a switch toggles two buttons. Going from tsnet to tailscaled, the
        // toggled(false) of tsnet is ignored and the toggled(true) of tailscaled sets the backend,
        // so the draft changes once.
        connect(button, &QPushButton::toggled, this, [this, value](bool on) {
            if (!on || m_draft.backend == value)
                return;
            KorvaneProfileDraft draft = m_draft;
            draft.backend = value;
            setDraft(draft);
        });
        return button;
    };
    m_tsnet = segment(u"tsnet"_s);
    m_tailscaled = segment(u"tailscaled"_s);
    segmentsLayout->addStretch(1);
    backendLayout->addWidget(segments);
    backendLayout->addWidget(newProfileHelp(
        u"Use tsnet for normal isolated sessions. tailscaled runs a separate managed daemon and is an advanced option."_s,
        backend));
    layout->addWidget(backend);
    m_backendNote = newProfileNote(u"newProfile.backendNote"_s, column);
    layout->addWidget(m_backendNote);
    layout->addStretch(1);
    // The column is handed over after its layout has been filled; from here the scroll area owns
    // it.
    scroll->setWidget(column);
    // setWidget() makes the column paint its palette's window colour; the wizard's own
    // background shows through instead.
    column->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    outer->addWidget(new KorvaneDivider(page));

    // The footer stands outside the scroll area, so both buttons stay in view however far the
    // fields are scrolled.
    auto* footer = new QWidget(page);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(18, 18, 18, 18);
    footerLayout->addStretch(1);
    auto* cancel = newProfileButton(u"Cancel"_s, u"newProfile.cancel"_s, footer);
    connect(cancel, &QPushButton::clicked, this, [this] { closePanel(); });
    footerLayout->addWidget(cancel);
    m_continue = newProfileProminentButton(u"Continue"_s, u"newProfile.continue"_s, footer);
    connect(m_continue, &QPushButton::clicked, this, [this] { saveAndContinue(); });
    footerLayout->addWidget(m_continue);
    outer->addWidget(footer);
    // The keys are bound to this page, not to the wizard, so they stop acting when another stage's
    // page takes its place.
    korvaneBindDialogKeys(page, cancel, m_continue);

    // Each field writes its part of the draft.
    const auto edit = [this](auto assign) {
        // `assign` is captured by copy because the returned handler stays connected long after
        // `edit`, a local of this function, has gone.
        return [this, assign](const QString& text) {
            KorvaneProfileDraft draft = m_draft;
            assign(draft, text);
            setDraft(draft);
        };
    };
    connect(m_name, &KorvaneFormField::textEdited, this,
            edit([](KorvaneProfileDraft& draft, const QString& text) { draft.name = text; }));
    connect(m_displayName, &KorvaneFormField::textEdited, this,
            edit([](KorvaneProfileDraft& draft, const QString& text) { draft.displayName = text; }));
    connect(m_suffixes, &KorvaneSuffixTokenField::textEdited, this,
            edit([](KorvaneProfileDraft& draft, const QString& text) { draft.suffixesText = text; }));
    connect(m_routes, &KorvaneFormField::textEdited, this,
            edit([](KorvaneProfileDraft& draft, const QString& text) { draft.ipRoutesText = text; }));
    connect(m_hostname, &KorvaneFormField::textEdited, this,
            edit([](KorvaneProfileDraft& draft, const QString& text) { draft.hostname = text; }));
    // Submitting a field does the same as pressing "Continue". It can happen while that button is
    // disabled, which is why saveAndContinue() tests canContinue() itself. The suffix field is not
    // part of this list.
    for (KorvaneFormField* field : {m_name, m_displayName, m_routes, m_hostname})
        connect(field, &KorvaneFormField::submitted, this, [this] { saveAndContinue(); });
    connect(m_matchRoot, &QCheckBox::toggled, this, [this](bool on) {
        KorvaneProfileDraft draft = m_draft;
        draft.matchRoot = on;
        setDraft(draft);
    });
    connect(m_acceptRoutes, &QCheckBox::toggled, this, [this](bool on) {
        KorvaneProfileDraft draft = m_draft;
        draft.acceptRoutes = on;
        setDraft(draft);
    });
    return page;
}

// Builds the page for a step that is under way: spinner, title and optional detail, centred
// between two stretches. It has no buttons and binds no keys, so setStage() gives the focus to the
// page itself.
QWidget* KorvaneNewProfileModalView::buildWorkingPage(const KorvaneNewProfileStage& stage)
{
    auto* page = new QWidget(this);
    page->setObjectName(u"newProfile.working"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new NewProfileSpinner(page), 0, Qt::AlignHCenter);
    auto* title = new KorvaneLabel(stage.title, TextStyle::modalBody, Role::primary, std::nullopt, page);
    title->setObjectName(u"newProfile.workingTitle"_s);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    if (stage.detail) {
        auto* detail = new KorvaneLabel(*stage.detail, TextStyle::modalLabel, Role::secondary, std::nullopt, page);
        detail->setObjectName(u"newProfile.workingDetail"_s);
        detail->setAlignment(Qt::AlignHCenter);
        detail->setWordWrap(true);
        layout->addWidget(detail);
    }
    layout->addStretch(1);
    return page;
}

// Wraps the approval card for the wizard. The handler captures its own copy of the prompt, since
// the reference passed in need not outlive this call. Zero margins make the page's measured
// height, and so the panel's, that of the card alone.
QWidget* KorvaneNewProfileModalView::buildApprovePage(const KorvaneLoginPrompt& prompt)
{
    auto* page = new QWidget(this);
    page->setObjectName(u"newProfile.approve"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The card brings its own Escape and Return.
    auto* card = new KorvaneLoginApprovalContent(
        prompt, [this, prompt] { openLoginPage(prompt); }, [this] { closePanel(); }, page);
    layout->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    return page;
}

// The common page for stages that end in a message and two buttons: "Close" for Escape and a
// default action for Return. Object names of the parts are derived from the page's, for example
// "newProfile.failedTitle" and "newProfile.failed.close". `warning` changes only the symbol's
// tint, and without `extra` there is no reason line.
QWidget* KorvaneNewProfileModalView::buildOutcomePage(const QString& objectName, const QString& symbol, bool warning,
                                                      const QString& title, const QString& text,
                                                      const std::optional<QString>& extra, const QString& defaultTitle,
                                                      std::function<void()> defaultAction)
{
    auto* page = new QWidget(this);
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // A warning that must not read as success takes the attention colour.
    const Role tint = warning ? Role::orange : Role::primary;
    header->addWidget(new KorvaneSymbolView(symbol, KorvaneLook::pixelSize(TextStyle::modalTitle), tint, {22, 22}, page));
    auto* titleLabel = new KorvaneLabel(title, TextStyle::modalTitle, Role::primary, std::nullopt, page);
    titleLabel->setObjectName(objectName + u"Title"_s);
    header->addWidget(titleLabel, 1);
    layout->addLayout(header);

    auto* message = newProfileHelp(text, page);
    message->setObjectName(objectName + u"Message"_s);
    layout->addWidget(message);
    if (extra) {
        auto* reason = newProfileHelp(*extra, page);
        reason->setObjectName(objectName + u"Reason"_s);
        layout->addWidget(reason);
    }
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = newProfileButton(u"Close"_s, objectName + u".close"_s, page);
    connect(close, &QPushButton::clicked, this, [this] { closePanel(); });
    buttons->addWidget(close);
    auto* confirm = newProfileProminentButton(defaultTitle, objectName + u".confirm"_s, page);
    connect(confirm, &QPushButton::clicked, this, defaultAction);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    korvaneBindDialogKeys(page, close, confirm);
    return page;
}

// "Back" returns to the same form page, and a failure leaves m_draft untouched, so the user goes
// on with what was entered.
QWidget* KorvaneNewProfileModalView::buildFailedPage(const KorvaneNewProfileStage& stage)
{
    return buildOutcomePage(u"newProfile.failed"_s, u"exclamationmark.triangle.fill"_s, false,
                            u"Couldn't add the profile"_s, stage.message, std::nullopt, u"Back"_s,
                            [this] { setStage(KorvaneNewProfileStage::form()); });
}

// Builds one of two pages, depending on whether the router restart failed. Both offer the same
// retry, which starts a full new round of login attempts and hands on the restart failure, so a
// later pending page still reports it.
QWidget* KorvaneNewProfileModalView::buildLoginPendingPage(const KorvaneNewProfileStage& stage)
{
    const QString name = stage.profileName;
    // Refers into `stage`, so it is good only during this call; the retry handler works with
    // copies.
    const std::optional<QString>& restartFailure = stage.routerRestartFailure;
    // The retry keeps the failure as a flag and a plain string: GCC 12 misreads a copied
    // optional<QString> inside a closure as maybe uninitialised.
    const bool restartFailed = restartFailure.has_value();
    // The flag keeps a failure with an empty message apart from no failure at all, which this
    // string alone could not do.
    const QString failure = restartFailure.value_or(QString());
    const auto retry = [this, name, restartFailed, failure] {
        // A successful start moves the wizard to another stage at once, so a second press that
        // still arrives finds a different kind and does not begin a second login.
        if (m_stage.kind != Kind::loginPending)
            return;
        attemptLogin(QPointer(this), m_store, name, loginAttempts,
                     restartFailed ? std::optional<QString>(failure) : std::nullopt);
    };
    const QString quoted = u"\u201C"_s + KorvaneText::shownName(name) + u"\u201D"_s;
    if (!restartFailure) {
        return buildOutcomePage(u"newProfile.loginPending"_s, u"checkmark.circle.fill"_s, false, u"Profile created"_s,
                                quoted
                                    + u" was created and activated, but its login didn't start in time. Retry now, or open \u201CLog In\u201D from the profile later."_s,
                                std::nullopt, u"Retry login"_s, retry);
    }
    // The restart that should have activated the profile failed: that is what the user has to
    // know first, in the store's own words.
    return buildOutcomePage(
        u"newProfile.loginPending"_s, u"exclamationmark.triangle.fill"_s, true, u"Profile created"_s,
        quoted
            + u" was created, but the router restart failed, so the profile is not active yet and its login didn't start. Retry once the router runs, or open \u201CLog In\u201D from the profile later."_s,
        restartFailure->isEmpty() ? std::nullopt : restartFailure, u"Retry login"_s, retry);
}

namespace {

// The stages whose height is their content's: those that end in buttons.
bool newProfileStageFitsContent(const KorvaneNewProfileStage& stage)
{
    using Kind = KorvaneNewProfileStage::Kind;
    // The form and the working stages are left out and use the height their stage gives: the form
    // scrolls its fields and a working page centres its content. sizeHint(), heightForWidth() and
    // applyStageSize() all go by this test, so a new kind of stage needs a decision here.
    return stage.kind == Kind::approve || stage.kind == Kind::loginPending || stage.kind == Kind::failed;
}

} // namespace

// The width comes from the stage in either case. For a stage that fits its content the height is
// measured at that width, since wrapped text grows taller as it gets narrower.
QSize KorvaneNewProfileModalView::sizeHint() const
{
    const QSize size = m_stage.size();
    if (!newProfileStageFitsContent(m_stage))
        return size;
    return {size.width(), heightForWidth(size.width())};
}

// The answer changes with the stage, which is one reason applyStageSize() calls updateGeometry()
// to have the surrounding layout ask again.
bool KorvaneNewProfileModalView::hasHeightForWidth() const
{
    return newProfileStageFitsContent(m_stage);
}

// Falls back to the stage's own height for stages of fixed height, and when there is no current
// page or it has no layout to measure.
int KorvaneNewProfileModalView::heightForWidth(int width) const
{
    const QWidget* page = m_pages->currentWidget();
    if (!newProfileStageFitsContent(m_stage) || !page || !page->layout())
        return m_stage.size().height();
    // The shown page alone: the stacked layout would measure the hidden form too.
    const QLayout* layout = page->layout();
    // A layout without wrapped content has no height for a width, so its plain size hint is used.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

void KorvaneNewProfileModalView::applyStageSize()
{
    // The stage's width and height where the screen has room for them. On a narrower screen the
    // stage is laid out in the width there is; on a shorter one the form's fields scroll above its
    // buttons, and other stages scroll in the panel. A stage that is as tall as its content grows
    // with it.
    const QSize size = m_stage.size();
    // Only the maximum is set, which leaves the wizard free to shrink on a small screen.
    // QWIDGETSIZE_MAX removes the height limit that an earlier stage, such as the form, may have
    // left.
    setMaximumSize(size.width(), newProfileStageFitsContent(m_stage) ? QWIDGETSIZE_MAX : size.height());
    updateGeometry();
    // On its own, outside a panel, the wizard takes the size itself.
    if (isWindow())
        resize(sizeHint());
}

// The one place where the stage changes. It builds the new page, makes it current, drops the old
// one, moves the focus, adapts the size and then announces the change.
void KorvaneNewProfileModalView::setStage(const KorvaneNewProfileStage& stage)
{
    // An equal stage keeps its page and emits nothing. attemptLogin() relies on this when it sets
    // the starting-login stage before each try: the page stays and its spinner keeps turning.
    if (stage == m_stage)
        return;
    // Taken before m_stage is replaced, to tell further down whether the host has to resize.
    const QSize before = m_stage.size();
    m_stage = stage;

    QWidget* page = nullptr;
    switch (stage.kind) {
    case Kind::form:
        page = m_formPage;
        break;
    case Kind::working:
        page = buildWorkingPage(stage);
        break;
    case Kind::approve:
        // An approve stage must carry a prompt; dereferencing an empty optional here would be
        // undefined behaviour.
        page = buildApprovePage(*stage.prompt);
        break;
    case Kind::loginPending:
        page = buildLoginPendingPage(stage);
        break;
    case Kind::failed:
        page = buildFailedPage(stage);
        break;
    }
    if (page != m_formPage)
        m_pages->addWidget(page);
    // The new page becomes current before the old one is removed. Removing the current page first
    // would make the stacked layout pick another page by itself.
    m_pages->setCurrentWidget(page);
    if (m_stagePage) {
        // Hidden at once, so its keys no longer act; deleted once its own signal has returned.
        m_pages->removeWidget(m_stagePage);
        // removeWidget() takes the page out of the layout but leaves it a child of the wizard, so
        // it has to be hidden separately.
        m_stagePage->hide();
        m_stagePage->deleteLater();
    }
    // Null for the form, so that the next change of stage does not delete the form page, which is
    // reused.
    m_stagePage = page == m_formPage ? nullptr : page;
    if (stage.kind == Kind::form)
        updateForm();

    // The keys of the new stage act at once.
    if (QWidget* focus = page->findChild<KorvaneProminentButton*>(); focus && stage.kind != Kind::form)
        focus->setFocus(Qt::OtherFocusReason);
    else if (stage.kind == Kind::form)
        m_continue->setFocus(Qt::OtherFocusReason);
    else
        page->setFocus(Qt::OtherFocusReason);

    const QSize size = stage.size();
    applyStageSize();
    // Stages that fit their content ask for a resize even when the nominal size is unchanged,
    // because two of them can differ in height, for example with and without a reason line. The
    // host's callback is optional.
    if ((size != before || newProfileStageFitsContent(stage)) && m_resize)
        m_resize(sizeHint());
    // Emitted last, so listeners find the new page, focus and size in place.
    emit stageChanged();
}

// A failed stage counts as well, because "Back" leads from it to the draft. In the other stages
// the draft has already been handed to runCreation(). Input that was changed and then restored
// compares equal and counts as saved.
bool KorvaneNewProfileModalView::holdsUnsavedInput() const
{
    const bool formStage = m_stage.kind == KorvaneNewProfileStage::Kind::form
        || m_stage.kind == KorvaneNewProfileStage::Kind::failed;
    return formStage && m_draft != m_openedDraft;
}

// Every edit ends here. The early return for an equal draft also ends the circle in which
// updateForm() writes to a control and that control reports the value back.
void KorvaneNewProfileModalView::setDraft(const KorvaneProfileDraft& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    updateForm();
}

void KorvaneNewProfileModalView::paintEvent(QPaintEvent*)
{
    // Looked up on every paint, so a change of appearance reaches the wizard.
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

// Used both for the state of the button and as the check in saveAndContinue(), so the two cannot
// follow different rules. Without a store nothing can be created, hence false.
bool KorvaneNewProfileModalView::canContinue() const
{
    if (!m_store)
        return false;
    return KorvaneNewProfileNotes::canContinue(m_draft, m_store->editableConfig(), m_store->environment());
}

void KorvaneNewProfileModalView::updateForm()
{
    // Fields are written only where they differ, so typing keeps its cursor.
    m_name->setText(m_draft.name);
    m_displayName->setText(m_draft.displayName);
    m_suffixes->setText(m_draft.suffixesText);
    m_routes->setText(m_draft.ipRoutesText);
    m_hostname->setText(m_draft.hostname);
    {
        // The handlers of these four buttons listen to toggled(), which setChecked() also emits.
        // Blocking it keeps writing the draft out from coming back as an edit; the blockers end
        // with this scope.
        const QSignalBlocker blockMatchRoot(m_matchRoot);
        const QSignalBlocker blockAcceptRoutes(m_acceptRoutes);
        const QSignalBlocker blockTsnet(m_tsnet);
        const QSignalBlocker blockTailscaled(m_tailscaled);
        m_matchRoot->setChecked(m_draft.matchRoot);
        m_acceptRoutes->setChecked(m_draft.acceptRoutes);
        // A backend that is neither leaves both segments off (and "Continue" disabled).
        m_tsnet->setChecked(m_draft.backend == u"tsnet"_s);
        m_tailscaled->setChecked(m_draft.backend == u"tailscaled"_s);
    }
    m_appearance->setIcon(m_draft.icon);
    m_appearance->setColor(m_draft.color);

    // Takes the place of the store's configuration once the store is gone, so the name and suffix
    // notes are then worked out against no configuration. The backend note needs the environment
    // and is simply dropped.
    const std::optional<KorvaneEditableConfig> noConfig;
    const std::optional<KorvaneEditableConfig>& config = m_store ? m_store->editableConfig() : noConfig;
    showNewProfileNote(m_nameNote, KorvaneNewProfileNotes::nameNote(m_draft, config));
    showNewProfileNote(m_suffixNote, KorvaneNewProfileNotes::suffixNote(m_draft, config));
    showNewProfileNote(m_hostnameNote, KorvaneNewProfileNotes::hostnameNote(m_draft));
    showNewProfileNote(m_backendNote,
                       m_store ? KorvaneNewProfileNotes::backendNote(m_draft, m_store->environment()) : std::nullopt);
    m_continue->setEnabled(canContinue());
}

// Closing is the host's business, and without an action this does nothing. Callers do not use the
// wizard after this call; keep it that way, since the host decides what becomes of it.
void KorvaneNewProfileModalView::closePanel()
{
    if (m_close)
        m_close();
}

void KorvaneNewProfileModalView::openLoginPage(const KorvaneLoginPrompt& prompt)
{
    // Does nothing once the wizard has left the approval stage, or while an earlier press for the
    // same prompt still waits for its answer. An empty m_openingLoginPage equals no id, so the
    // first press passes.
    if (m_stage.kind != Kind::approve || m_openingLoginPage == prompt.id)
        return;
    // Only an https URL (or http to this computer) reaches the browser. A refused one, or one
    // that nothing on the desktop opened, keeps the card, so its URL is not lost; the refusal or
    // failure is in the activity log. The card closes once the desktop has opened the link, if
    // it is still the card of that prompt.
    m_openingLoginPage = prompt.id;
    // The id is stored before this call, so an answer that came during open() would also find it
    // and clear it.
    KorvaneUrlOpener::open(prompt.authURL, this, [this, id = prompt.id](KorvaneOpenResult result) {
        // A late answer for an earlier prompt must not clear the mark that a newer prompt has set.
        if (m_openingLoginPage == id)
            m_openingLoginPage.reset();
        // The wizard may have moved on while the desktop was opening the link; both the stage and
        // the prompt's id must still match before it closes.
        if (result == KorvaneOpenResult::opened && m_stage.kind == Kind::approve && m_stage.prompt && m_stage.prompt->id == id)
            closePanel();
    });
}

// Reached from "Continue" and from submitting a field. The draft is checked again here, because
// the second way does not pass through the button's disabled state.
void KorvaneNewProfileModalView::saveAndContinue()
{
    if (m_stage.kind != Kind::form || !canContinue())
        return;
    // The login later looks the profile up by this trimmed name, while the draft itself goes to
    // the store as it was entered.
    const QString name = KorvaneText::trimmed(m_draft.name);
    // Leaving the form stage before the work starts makes a second Return or click fail the test
    // above, so one form creates one profile.
    setStage(KorvaneNewProfileStage::creating());
    runCreation(QPointer(this), m_store, m_draft, name);
}

// Creates the profile, restarts the router, then tries the login. All parameters are taken by
// value because the coroutine goes on after its caller has returned. If the wizard goes away
// meanwhile, the steps continue without being shown; if the store goes, they stop at the next
// test.
QCoro::Task<> KorvaneNewProfileModalView::runCreation(QPointer<KorvaneNewProfileModalView> view,
                                                      QPointer<KorvaneStore> store, KorvaneProfileDraft draft,
                                                      QString name)
{
    if (!store)
        co_return;
    // No value means the profile was created; a string is the reason for the refusal and becomes
    // the text of the failure page.
    const std::optional<QString> refusal = co_await store->editors().createProfileAsync(draft);
    if (!store)
        co_return;
    if (refusal) {
        if (view)
            view->setStage(KorvaneNewProfileStage::failed(*refusal));
        co_return;
    }

    if (view)
        view->setStage(KorvaneNewProfileStage::restarting());
    // The task's outcome is not used here; how the restart went is read from the store's state
    // below.
    co_await store->restartRouterForPendingChangesAsync();
    if (!store)
        co_return;
    // The login is tried whatever the restart achieved, but a failed restart is not reported as an
    // active profile. The store has just finished the restart and said how it went; a restart that
    // someone else had begun still runs, and will activate the profile itself.
    std::optional<QString> restartFailure;
    // Counts as a failed restart only if none is still running, the application is not quitting
    // and the service is not online. If another restart is still running, for instance,
    // restartFailure stays empty and a pending page would show the success wording.
    if (!store->isRestartingRouter() && !store->isQuitting() && !store->serviceState().isOnline())
        restartFailure = store->lastActionMessage();

    // Runs even when the wizard has gone: the login is still asked for, and an approval prompt it
    // returns is then not shown here.
    co_await attemptLogin(view, store, name, loginAttempts, restartFailure);
}

// Asks the store for a login until it is answered or the attempts run out. attemptsLeft includes
// the coming try, so 3 means at most three tries with two waits between them, and 1 or less still
// means one try. The restart failure is only carried along for the pending page.
QCoro::Task<> KorvaneNewProfileModalView::attemptLogin(QPointer<KorvaneNewProfileModalView> view,
                                                       QPointer<KorvaneStore> store, QString name, int attemptsLeft,
                                                       std::optional<QString> routerRestartFailure)
{
    while (store) {
        if (view)
            view->setStage(KorvaneNewProfileStage::startingLogin());
        const KorvaneLoginOutcome outcome = co_await store->startLogin(name);
        if (!store)
            co_return;
        switch (outcome.kind()) {
        case KorvaneLoginOutcome::Kind::needsApproval:
            // Shown in the wizard alone: the store's own login prompt stays as it is.
            if (view)
                view->setStage(KorvaneNewProfileStage::approve(*outcome.prompt()));
            co_return;
        // The login needs no approval, so there is nothing left to show.
        case KorvaneLoginOutcome::Kind::completed:
            if (view)
                view->closePanel();
            co_return;
        case KorvaneLoginOutcome::Kind::failed:
            // Leaves the switch, not the loop: a failed try goes on to the count below.
            break;
        }
        // Tested before the wait, so the last failure is reported at once instead of after another
        // pause.
        if (attemptsLeft <= 1) {
            if (view)
                view->setStage(KorvaneNewProfileStage::loginPending(name, routerRestartFailure));
            co_return;
        }
        --attemptsLeft;

        // The wait ends early only when the store goes, and then the loop ends.
        const std::shared_ptr<KorvaneSleeping> sleeper = store->sleeper();
        const KorvaneCancellationToken cancellation;
        // Connected without a receiver object, so nothing but the store's end would remove it. It
        // is disconnected after each wait; otherwise every round would leave one more connection
        // behind.
        const QMetaObject::Connection storeGone =
            QObject::connect(store.data(), &QObject::destroyed, [cancellation] { cancellation.cancel(); });
        // The shared pointer keeps the sleeper alive even if the store goes during the wait. A
        // QPointer is already null when destroyed() is emitted, so a wait cut short by the
        // cancellation finds no store at the loop's test.
        co_await sleeper->sleep(loginRetryInterval, cancellation);
        QObject::disconnect(storeGone);
    }
}

#include "moc_KorvaneNewProfileModalView.cpp"
