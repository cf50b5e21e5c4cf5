#include "KorvaneCLICommandLineInstaller.h"
#include "KorvaneClampedLabel.h"
#include "KorvaneCommandLineInstall.h"
#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneFormField.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneLabel.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneProfileEditorSaveBar.h"
#include "KorvaneProfileEditorView.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStandinStore.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneUpdating.h"
#include "KorvaneWarningBanner.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Selection = KorvaneSettingsSelection;

namespace {

// "work" is logged in and "lab" needs a login; "ops" runs on tailscaled and has no host name of
// its own (the service names it "korvane-ops"). Display order: Work, then Lab, Ops.
QByteArray editorScenario()
{
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null, "endpoints": [],
  "initial": {
    "config": {
      "Version": 1,
      "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {
        "work": {"DisplayName": "Work", "Hostname": "mac-work", "Suffixes": [".work.ts.net"], "Color": "blue"},
        "lab": {"DisplayName": "Lab", "Hostname": "mac-lab", "Suffixes": ["lab.ts.net"]},
        "ops": {"DisplayName": "Ops", "Backend": "tailscaled", "Suffixes": [".ops.ts.net"]}
      },
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [], "publications": [],
    "logged_in": ["work", "ops"]
  }
})";
}

class EditorTestNewProfile final : public KorvaneNewProfilePresenting {
public:
    void present(KorvaneStore&) override { ++presented; }
    int presented = 0;
};

class EditorTestUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
};

// The settings window's content with the standard pages, over a store bound to the stand-in.
struct EditorWorld {
    KorvaneStandinStore world;
    EditorTestUpdater updater;
    std::shared_ptr<EditorTestNewProfile> newProfile = std::make_shared<EditorTestNewProfile>();
    KorvanePresenters presenters{nullptr, nullptr, nullptr, newProfile, nullptr};
    KorvaneCommandLineInstall install{std::make_shared<KorvaneCLICommandLineInstaller>(
        KorvaneBundleResources{}, nullptr, u"/nonexistent/korvane"_s)};
    std::unique_ptr<KorvaneSettingsWindowView> view;

    ~EditorWorld()
    {
        view.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    bool start(const QByteArray& scenario = editorScenario())
    {
        QString error;
        if (!world.start(scenario, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        KorvaneSettingsPageContext context{*world.store, *world.preferences, updater, presenters, nullptr, install, {}};
        view = std::make_unique<KorvaneSettingsWindowView>(context, KorvaneSettingsPages::standard());
        view->resize(KorvaneSettingsWindow::contentSize);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return false;
        // The window's first refresh reads the service and selects a profile.
        if (!QTest::qWaitFor([this] { return view->hasAppeared(); }, korvaneTestWait(10000)))
            return false;
        if (view->selection().kind() != Selection::Kind::profile)
            return false;
        // The tests start on "work", as a click on its row would.
        column()->row(u"work"_s)->click();
        return view->selection() == Selection::profile(u"work"_s);
    }

    KorvaneStore& store() { return *world.store; }
    KorvaneProfileEditorView* editor() const { return qobject_cast<KorvaneProfileEditorView*>(view->page()); }
    KorvaneProfileColumn* column() const { return qobject_cast<KorvaneProfileColumn*>(view->profileColumn()); }
    QStringList markedRows() const
    {
        QStringList names;
        for (const KorvaneProfileSelectionRow* row : column()->rows()) {
            if (row->isSelected())
                names.append(row->profile().name);
        }
        return names;
    }
    QString message() const { return editor()->saveBar()->messageLabel()->fullText(); }
    bool settled() const { return !world.store->isSavingSettings(); }
};

QPlainTextEdit* multiLine(KorvaneFormField* field)
{
    return qobject_cast<QPlainTextEdit*>(field->editor());
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class tst_KorvaneProfileEditorView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setPalette(KorvaneLook::lightPalette()); }
    void narrowEditorStacksItsFieldsKeepingTheTyping();
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void loadsTheSelectedProfile();
    void typingIsNeverOverwritten();
    void draftOfNoListedProfile();
    void settingsNotReadShowNoOtherProfile();
    void warnings_data();
    void warnings();
    void ctrlSSavesWithTheFocusAnywhereInTheWindow();
    void saveWithCtrlSAndFailedSave();
    void renameIsFollowedByTheWindow();
    void logout();
    void deleteSelectsTheNextProfile_data();
    void deleteSelectsTheNextProfile();
    void deleteRefusedWhenTheDraftMovedOn();
    void connectionTestThroughTheService();
};

void tst_KorvaneProfileEditorView::loadsTheSelectedProfile()
{
    EditorWorld w;
    QVERIFY(w.start());
    QCOMPARE(w.view->selection(), Selection::profile(u"work"_s));
    KorvaneProfileEditorView* editor = w.editor();
    QVERIFY(editor);
    QCOMPARE(w.column()->rows().size(), 3);
    QCOMPARE(w.column()->rows().first()->profile().name, u"work"_s);
    QCOMPARE(w.markedRows(), QStringList{u"work"_s});

    QCOMPARE(editor->nameField()->text(), u"work"_s);
    QCOMPARE(editor->displayNameField()->text(), u"Work"_s);
    QCOMPARE(editor->suffixesField()->text(), u".work.ts.net"_s);
    QCOMPARE(editor->hostnameField()->text(), u"mac-work"_s);
    QCOMPARE(editor->appearancePicker()->color(), u"blue"_s);
    QVERIFY(editor->nameWarning()->isHidden());
    QVERIFY(editor->hostnameWarning()->isHidden());
    QCOMPARE(editor->healthBar()->statusMetric()->valueLabel()->plainText(), u"OK"_s);
    QVERIFY(!editor->saveBar()->deleteButton()->isHidden());
    QVERIFY(!editor->saveBar()->logoutButton()->isHidden());
    QVERIFY(!editor->saveBar()->saveButton()->isEnabled());

    // A row of the column selects its profile: the page is built afresh on its draft.
    QTest::mouseClick(w.column()->row(u"ops"_s), Qt::LeftButton);
    QCOMPARE(w.view->selection(), Selection::profile(u"ops"_s));
    QCOMPARE(w.markedRows(), QStringList{u"ops"_s});
    editor = w.editor();
    QCOMPARE(editor->nameField()->text(), u"ops"_s);
    // An empty host-name field shows the name the service actually uses.
    QCOMPARE(editor->hostnameField()->text(), QString());
    QCOMPARE(multiLine(editor->hostnameField())->placeholderText(), u"korvane-ops"_s);
    QCOMPARE(editor->healthBar()->backendMetric()->valueLabel()->plainText(), u"tailscaled"_s);

    // The column's "Add Profile" opens the new-connection panel.
    w.column()->addButton()->click();
    QCOMPARE(w.newProfile->presented, 1);
}

// A window too narrow for two fields side by side puts them one under the other, and back: the
// same fields move, with what was typed in them and the keyboard.
void tst_KorvaneProfileEditorView::narrowEditorStacksItsFieldsKeepingTheTyping()
{
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileEditorView* editor = w.editor();
    QPlainTextEdit* display = multiLine(editor->displayNameField());
    QVERIFY(display);
    w.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.view.get()));
    display->setFocus();
    QTRY_VERIFY(display->hasFocus());
    display->moveCursor(QTextCursor::End);
    QTest::keyClicks(display, u" HQ"_s);
    const auto sideBySide = [editor] {
        return editor->displayNameField()->mapTo(editor, QPoint()).x()
               > editor->nameField()->mapTo(editor, QPoint()).x();
    };
    QTRY_VERIFY(sideBySide());

    // The window goes narrower in steps, as its compact sidebar lowers its minimum.
    const auto narrowed = [&w, &sideBySide] {
        w.view->resize(520, KorvaneSettingsWindow::contentSize.height());
        return !sideBySide();
    };
    QTRY_VERIFY(narrowed());
    QTRY_VERIFY(editor->displayNameField()->mapTo(editor, QPoint()).y()
                > editor->nameField()->mapTo(editor, QPoint()).y());
    QCOMPARE(display->toPlainText(), u"Work HQ"_s);
    QVERIFY(display->hasFocus());
    QVERIFY(editor->scrollArea()->widget()->width() <= editor->scrollArea()->viewport()->width());

    w.view->resize(KorvaneSettingsWindow::contentSize);
    QTRY_VERIFY(sideBySide());
    QCOMPARE(display->toPlainText(), u"Work HQ"_s);
    QVERIFY(display->hasFocus());
}

// The fields edit the store's draft; a field is written only when the draft differs from it.
void tst_KorvaneProfileEditorView::typingIsNeverOverwritten()
{
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileEditorView* editor = w.editor();
    QPlainTextEdit* display = multiLine(editor->displayNameField());
    QVERIFY(display);
    display->setFocus();
    display->moveCursor(QTextCursor::Start);
    QSignalSpy rewritten(display, &QPlainTextEdit::textChanged);
    QTest::keyClicks(display, u"My "_s);
    QCOMPARE(w.store().editors().profileDraft().displayName, u"My Work"_s);
    settle();
    // Three keys, three changes: the update did not write the field again, the cursor stayed.
    QCOMPARE(rewritten.size(), 3);
    QCOMPARE(display->textCursor().position(), 3);
    QTRY_VERIFY(editor->saveBar()->saveButton()->isEnabled());

    // A change that comes from the store is shown.
    KorvaneProfileDraft draft = w.store().editors().profileDraft();
    draft.displayName = u"Office"_s;
    draft.acceptRoutes = true;
    draft.icon = u"star.fill"_s;
    w.store().editors().setProfileDraft(draft);
    QTRY_COMPARE(editor->displayNameField()->text(), u"Office"_s);
    QVERIFY(editor->acceptRoutes()->isChecked());
    QCOMPARE(editor->appearancePicker()->icon(), u"star.fill"_s);

    // The check box and the picker write into the draft.
    editor->acceptRoutes()->click();
    QVERIFY(!w.store().editors().profileDraft().acceptRoutes);
    QTest::mouseClick(editor->appearancePicker()->colorGrid()->tile(u"pink"_s), Qt::LeftButton);
    QCOMPARE(w.store().editors().profileDraft().color, u"pink"_s);
    QCOMPARE(w.store().editors().profileDraft().icon, u"star.fill"_s);
}

// A draft the service has not reported (a new name not saved yet, a new profile): no record to
// show, delete or log out.
void tst_KorvaneProfileEditorView::draftOfNoListedProfile()
{
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileDraft draft = w.store().editors().profileDraft();
    draft.originalName = u"renamed"_s;
    draft.hostname.clear();
    w.store().editors().setProfileDraft(draft);
    // The window follows the draft's profile; its page has no record of it.
    QCOMPARE(w.view->selection(), Selection::profile(u"renamed"_s));
    KorvaneProfileEditorView* editor = w.editor();
    settle();
    QCOMPARE(editor->selectedProfile(), std::nullopt);
    QVERIFY(editor->saveBar()->deleteButton()->isHidden());
    QVERIFY(editor->saveBar()->logoutButton()->isHidden());
    QVERIFY(!editor->saveBar()->saveButton()->isHidden());
    KorvaneProfileHealthBar* bar = editor->healthBar();
    QCOMPARE(bar->statusMetric()->valueLabel()->plainText(), u"Needs Login"_s);
    QCOMPARE(bar->backendMetric()->valueLabel()->plainText(), u"tsnet"_s);
    QCOMPARE(bar->checkedMetric()->valueLabel()->plainText(), u"n/a"_s);
    QVERIFY(!bar->testButton()->isEnabled());
    QVERIFY(bar->bannerView()->isHidden());
    QCOMPARE(multiLine(editor->hostnameField())->placeholderText(), u"Auto-generated"_s);
    QVERIFY(w.markedRows().isEmpty());
}

// The configuration cannot be read while the profiles can: the page shows nothing of a draft that
// is not the profile's own, says why, and offers no save; a later read shows the profile itself.
void tst_KorvaneProfileEditorView::settingsNotReadShowNoOtherProfile()
{
    QByteArray scenario = editorScenario();
    scenario.replace(R"("endpoints": [])", R"("endpoints": [
        {"method": "GET", "path": "/api/config", "status": 500, "error": "configuration store is locked", "times": 2}])");
    EditorWorld w;
    QVERIFY(w.start(scenario));
    QVERIFY(w.store().serviceState().isError());
    QVERIFY2(w.store().serviceState().message().contains(u"configuration store is locked"_s),
             qPrintable(w.store().serviceState().message()));

    const auto typable = [](const QWidget* page) {
        QStringList shown;
        for (const QLineEdit* line : page->findChildren<QLineEdit*>()) {
            if (line->isVisible())
                shown.append(line->objectName() + u'=' + line->text());
        }
        for (const QPlainTextEdit* multi : page->findChildren<QPlainTextEdit*>()) {
            if (multi->isVisible())
                shown.append(multi->objectName() + u'=' + multi->toPlainText());
        }
        for (const QCheckBox* box : page->findChildren<QCheckBox*>()) {
            if (box->isVisible())
                shown.append(box->text());
        }
        return shown;
    };
    struct Case {
        QString row;
        QString displayName;
        QString status;
    };
    // "lab" comes first in the document: the profile shown at the end must be the one selected.
    for (const Case& c : {Case{u"lab"_s, u"Lab"_s, u"Needs Login"_s}, Case{u"work"_s, u"Work"_s, u"OK"_s}}) {
        QTest::mouseClick(w.column()->row(c.row), Qt::LeftButton);
        QCOMPARE(w.view->selection(), Selection::profile(c.row));
        KorvaneProfileEditorView* editor = w.editor();
        QVERIFY(editor);
        settle();
        // No field, and so nothing of the template a new profile starts from.
        QCOMPARE(typable(editor), QStringList());
        auto* unread = editor->findChild<KorvaneWarningBanner*>(u"profileEditor.unread"_s);
        QVERIFY(unread);
        QVERIFY(unread->isVisible());
        QCOMPARE(unread->titleLabel()->plainText(),
                 u"The settings of \u201C"_s + c.displayName + u"\u201D could not be read."_s);
        QCOMPARE(unread->textLabel()->plainText(), w.store().serviceState().message());
        // The status is what the service's list says of the profile.
        QCOMPARE(editor->healthBar()->statusMetric()->valueLabel()->plainText(), c.status);
        // No save, by button or by Ctrl+S; nothing of the profile's settings to delete either.
        QVERIFY(!editor->saveBar()->saveButton()->isVisible());
        QVERIFY(editor->saveBar()->deleteButton()->isHidden());
        const qsizetype saves = w.world.requests("POST", u"/api/config"_s).size();
        auto* sidebar = w.view->findChild<QAbstractButton*>(u"settings.sidebar:tunnels"_s);
        QVERIFY(sidebar);
        sidebar->setFocusPolicy(Qt::StrongFocus);
        sidebar->setFocus();
        QTRY_VERIFY(sidebar->hasFocus());
        QTest::keyClick(sidebar, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!w.store().isSavingSettings());
        QCOMPARE(w.world.requests("POST", u"/api/config"_s).size(), saves);
    }

    // Reads until the configuration answers (the first refresh may have sent one read or two).
    for (int attempt = 0; attempt < 3 && !w.store().editableConfig(); ++attempt)
        KorvaneStandinStore::await(w.store().refresh());
    QVERIFY(w.store().editableConfig().has_value());
    QVERIFY(w.store().serviceState().isOnline());
    settle();
    QCOMPARE(w.view->selection(), Selection::profile(u"work"_s));
    KorvaneProfileEditorView* editor = w.editor();
    QTRY_COMPARE(editor->nameField()->text(), u"work"_s);
    QCOMPARE(editor->displayNameField()->text(), u"Work"_s);
    QCOMPARE(editor->hostnameField()->text(), u"mac-work"_s);
    QVERIFY(editor->nameField()->isVisible());
    QVERIFY(editor->findChild<KorvaneWarningBanner*>(u"profileEditor.unread"_s)->isHidden());
    QVERIFY(editor->saveBar()->saveButton()->isVisible());
    QVERIFY(!editor->saveBar()->saveButton()->isEnabled());
    QVERIFY(!editor->saveBar()->deleteButton()->isHidden());
    QCOMPARE(w.markedRows(), QStringList{u"work"_s});
}

void tst_KorvaneProfileEditorView::warnings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<bool>("nameWarning");
    QTest::addColumn<bool>("hostnameWarning");
    QTest::newRow("valid") << u"work"_s << u"mac-work"_s << false << false;
    QTest::newRow("empty name, empty host name") << QString() << QString() << false << false;
    QTest::newRow("spaces around the name") << u"  work  "_s << u" mac "_s << false << false;
    QTest::newRow("capital letter") << u"Work"_s << QString() << true << false;
    QTest::newRow("inner space") << u"my work"_s << QString() << true << false;
    QTest::newRow("host name of 64") << u"work"_s << QString(64, u'a') << false << true;
    QTest::newRow("host name starting with a hyphen") << u"work"_s << u"-mac"_s << false << true;
    QTest::newRow("host name ending with a hyphen") << u"work"_s << u"mac-"_s << false << true;
    QTest::newRow("both") << u"Work!"_s << u"mac_work"_s << true << true;
}

void tst_KorvaneProfileEditorView::warnings()
{
    QFETCH(QString, name);
    QFETCH(QString, hostname);
    QFETCH(bool, nameWarning);
    QFETCH(bool, hostnameWarning);
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileEditorView* editor = w.editor();
    multiLine(editor->nameField())->selectAll();
    QTest::keyClicks(multiLine(editor->nameField()), name);
    if (name.isEmpty())
        QTest::keyClick(multiLine(editor->nameField()), Qt::Key_Delete);
    multiLine(editor->hostnameField())->selectAll();
    QTest::keyClicks(multiLine(editor->hostnameField()), hostname);
    if (hostname.isEmpty())
        QTest::keyClick(multiLine(editor->hostnameField()), Qt::Key_Delete);
    QCOMPARE(w.store().editors().profileDraft().name, name);
    QCOMPARE(w.store().editors().profileDraft().hostname, hostname);
    settle();
    QCOMPARE(!editor->nameWarning()->isHidden(), nameWarning);
    QCOMPARE(!editor->hostnameWarning()->isHidden(), hostnameWarning);
    // The warnings never block saving.
    QCOMPARE(editor->saveBar()->saveButton()->isEnabled(), w.store().editors().profileDraftHasChanges());
}

// Like the "Save Changes" button, Ctrl+S works wherever the focus is in the window: here on
// the sidebar, outside the editor.
void tst_KorvaneProfileEditorView::ctrlSSavesWithTheFocusAnywhereInTheWindow()
{
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileEditorView* editor = w.editor();
    QPlainTextEdit* display = multiLine(editor->displayNameField());
    display->setFocus();
    display->moveCursor(QTextCursor::End);
    QTest::keyClicks(display, u" HQ"_s);
    QTRY_VERIFY(editor->saveBar()->saveButton()->isEnabled());
    auto* sidebar = w.view->findChild<QAbstractButton*>(u"settings.sidebar:tunnels"_s);
    QVERIFY(sidebar);
    sidebar->setFocusPolicy(Qt::StrongFocus);
    sidebar->setFocus();
    QTRY_VERIFY(sidebar->hasFocus());
    QVERIFY(!editor->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(sidebar, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(w.store().isSavingSettings());
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.world.serviceDocument()->profiles.value(u"work"_s).displayName, u"Work HQ"_s);
}

void tst_KorvaneProfileEditorView::saveWithCtrlSAndFailedSave()
{
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileEditorView* editor = w.editor();
    QPlainTextEdit* display = multiLine(editor->displayNameField());
    display->setFocus();

    // Nothing changed: Ctrl+S does nothing.
    const qsizetype saves = w.world.requests("POST", u"/api/config"_s).size();
    QTest::keyClick(display, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.store().isSavingSettings());

    display->moveCursor(QTextCursor::End);
    QTest::keyClicks(display, u" HQ"_s);
    QTRY_VERIFY(editor->saveBar()->saveButton()->isEnabled());
    QTest::keyClick(display, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(w.store().isSavingSettings());
    QTRY_COMPARE(editor->saveBar()->saveButton()->title(), u"Saving..."_s);
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.store().lastActionMessage(), u"Settings saved."_s);
    QTRY_COMPARE(w.message(), u"Settings saved."_s);
    QCOMPARE(w.world.serviceDocument()->profiles.value(u"work"_s).displayName, u"Work HQ"_s);
    QTRY_VERIFY(!editor->saveBar()->saveButton()->isEnabled());
    QCOMPARE(editor->saveBar()->saveButton()->title(), u"Save Changes"_s);
    QCOMPARE(w.world.requests("POST", u"/api/config"_s).size(), saves + 1);

    // A draft without a suffix: the store's sentence, the configuration as it was.
    QLineEdit* suffixes = editor->suffixesField()->editor();
    suffixes->selectAll();
    QTest::keyClick(suffixes, Qt::Key_Delete);
    QCOMPARE(w.store().editors().profileDraft().suffixesText, QString());
    QTRY_VERIFY(editor->saveBar()->saveButton()->isEnabled());
    editor->saveBar()->saveButton()->click();
    QTRY_VERIFY(w.settled());
    QVERIFY(w.store().lastActionMessage() != u"Settings saved."_s);
    QTRY_COMPARE(w.message(), w.store().lastActionMessage());
    QCOMPARE(w.world.serviceDocument()->profiles.value(u"work"_s).suffixes, QStringList{u".work.ts.net"_s});
    QCOMPARE(w.world.requests("POST", u"/api/config"_s).size(), saves + 1);
    // The typed text stays for the user to mend.
    QCOMPARE(suffixes->text(), QString());
}

void tst_KorvaneProfileEditorView::renameIsFollowedByTheWindow()
{
    EditorWorld w;
    QVERIFY(w.start());
    QPlainTextEdit* name = multiLine(w.editor()->nameField());
    name->selectAll();
    QTest::keyClicks(name, u"office"_s);
    QTRY_VERIFY(w.editor()->saveBar()->saveButton()->isEnabled());
    w.editor()->saveBar()->saveButton()->click();
    QTRY_COMPARE(w.view->selection(), Selection::profile(u"office"_s));
    QTRY_VERIFY(w.settled());
    const auto document = w.world.serviceDocument();
    QVERIFY(document->profiles.contains(u"office"_s));
    QVERIFY(!document->profiles.contains(u"work"_s));
    QCOMPARE(w.store().editors().profileDraft().originalName, std::optional(u"office"_s));
    QTRY_COMPARE(w.markedRows(), QStringList{u"office"_s});
    QCOMPARE(w.editor()->nameField()->text(), u"office"_s);
    QTRY_VERIFY(!w.editor()->saveBar()->deleteButton()->isHidden());
}

void tst_KorvaneProfileEditorView::logout()
{
    EditorWorld w;
    QVERIFY(w.start());
    w.editor()->saveBar()->logoutButton()->click();
    QTRY_COMPARE(w.message(), u"Logout completed for Work."_s);
    // The refresh that follows shows the profile logged out.
    QTRY_COMPARE(w.editor()->healthBar()->statusMetric()->valueLabel()->plainText(), u"Needs Login"_s);
    QTRY_COMPARE(w.editor()->healthBar()->bannerView()->banner().title, u"Login required"_s);
}

// After a deletion the first remaining profile in display order is selected ("work" names come
// first). The deletion's own refresh already moves the window to the first profile by name, which
// replaces the page under the open sheet; the selection still ends in display order.
// With none left the window goes to the profiles page.
void tst_KorvaneProfileEditorView::deleteSelectsTheNextProfile_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("alone");
    QTest::newRow("work: Lab is first, as by name") << u"work"_s << u"lab"_s << false;
    QTest::newRow("lab: Work before Ops") << u"lab"_s << u"work"_s << false;
    QTest::newRow("work, the only profile: the profiles page") << u"work"_s << QString() << true;
}

void tst_KorvaneProfileEditorView::deleteSelectsTheNextProfile()
{
    QFETCH(QString, deleted);
    QFETCH(QString, next);
    QFETCH(bool, alone);
    EditorWorld w;
    QByteArray scenario = editorScenario();
    if (alone) {
        QJsonObject world = QJsonDocument::fromJson(scenario).object();
        QJsonObject initial = world.value(u"initial"_s).toObject();
        QJsonObject config = initial.value(u"config"_s).toObject();
        QJsonObject profiles = config.value(u"Profiles"_s).toObject();
        profiles.remove(u"lab"_s);
        profiles.remove(u"ops"_s);
        config.insert(u"Profiles"_s, profiles);
        initial.insert(u"config"_s, config);
        initial.insert(u"logged_in"_s, QJsonArray{u"work"_s});
        world.insert(u"initial"_s, initial);
        scenario = QJsonDocument(world).toJson();
    }
    QVERIFY(w.start(scenario));
    w.column()->row(deleted)->click();
    QCOMPARE(w.view->selection(), Selection::profile(deleted));
    w.editor()->saveBar()->deleteButton()->click();
    KorvaneDeleteProfileConfirmationModalView* sheet = w.editor()->deleteSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->profile().name, deleted);
    QPointer<KorvaneDeleteProfileConfirmationModalView> alive = sheet;

    QTest::keyClicks(sheet->confirmationField(), deleted + u" "_s);
    QTest::keyClick(sheet->confirmationField(), Qt::Key_Return);
    QTRY_VERIFY(alive.isNull());
    QTRY_VERIFY(w.settled());
    QVERIFY(!w.world.serviceDocument()->profiles.contains(deleted));
    QVERIFY(w.store().routerNeedsRestart());
    if (next.isEmpty()) {
        QTRY_COMPARE(w.view->selection(), Selection::profiles());
        QVERIFY(w.store().profiles().isEmpty());
        QVERIFY(!w.editor());
        return;
    }
    QCOMPARE(w.view->selection(), Selection::profile(next));
    QCOMPARE(w.store().editors().profileDraft().originalName, std::optional(next));
    QTRY_COMPARE(w.editor()->nameField()->text(), next);
    QTRY_COMPARE(w.markedRows(), QStringList{next});
    QCOMPARE(w.column()->rows().size(), 2);
}

// The sheet names one profile; when the store's draft has moved on by the time the user
// confirms, nothing is deleted.
void tst_KorvaneProfileEditorView::deleteRefusedWhenTheDraftMovedOn()
{
    EditorWorld w;
    QVERIFY(w.start());
    const qsizetype saves = w.world.requests("POST", u"/api/config"_s).size();

    // The draft becomes a new profile's (the window stays where it is).
    w.editor()->saveBar()->deleteButton()->click();
    KorvaneDeleteProfileConfirmationModalView* sheet = w.editor()->deleteSheet();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->confirmationField(), u"work"_s);
    w.store().editors().startAddingProfile();
    QTest::keyClick(sheet->confirmationField(), Qt::Key_Return);
    QTRY_VERIFY(w.message().contains(u"nothing was deleted"_s));
    QVERIFY(sheet->isVisible());
    QVERIFY(w.world.serviceDocument()->profiles.contains(u"work"_s));
    sheet->reject();

    // Another profile is loaded (a refresh, a notification): the window follows it and the
    // stale sheet closes without deleting anything.
    w.store().editors().editProfile(u"work"_s);
    QTRY_COMPARE(w.view->selection(), Selection::profile(u"work"_s));
    w.editor()->saveBar()->deleteButton()->click();
    QPointer<KorvaneDeleteProfileConfirmationModalView> stale = w.editor()->deleteSheet();
    QVERIFY(stale);
    QTest::keyClicks(stale->confirmationField(), u"work"_s);
    w.store().editors().editProfile(u"lab"_s);
    QCOMPARE(w.view->selection(), Selection::profile(u"lab"_s));
    QTRY_VERIFY(stale.isNull() || !stale->isVisible());
    if (stale)
        stale->deleteProfile();
    settle();
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.world.requests("POST", u"/api/config"_s).size(), saves);
    QCOMPARE(w.world.serviceDocument()->profiles.size(), 3);
}

void tst_KorvaneProfileEditorView::connectionTestThroughTheService()
{
    EditorWorld w;
    QVERIFY(w.start());
    KorvaneProfileHealthBar* bar = w.editor()->healthBar();
    QVERIFY(bar->testButton()->isEnabled());
    bar->testButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->badge()->isHidden(), korvaneTestWait(10000));
    QCOMPARE(bar->badge()->title(), u"Connection OK"_s);
    QVERIFY(bar->bannerView()->isHidden());

    // "lab" needs a login: its page says so and offers "Log In".
    QTest::mouseClick(w.column()->row(u"lab"_s), Qt::LeftButton);
    bar = w.editor()->healthBar();
    QCOMPARE(bar->statusMetric()->valueLabel()->plainText(), u"Needs Login"_s);
    QVERIFY(!bar->bannerView()->isHidden());
    QCOMPARE(bar->bannerView()->banner().action, std::optional(KorvaneHealthBannerAction::login()));
    // The feedback of "work" was cleared by the selection.
    QVERIFY(bar->badge()->isHidden());
}

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneProfileEditorView)
#include "tst_KorvaneProfileEditorView.moc"
