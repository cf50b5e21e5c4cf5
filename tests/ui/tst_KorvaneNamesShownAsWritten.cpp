// Names come from the service and may hold anything. Every question and sheet that shows one
// shows it character for character: never read as markup, never a link that opens by itself.

#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelRow.h"
#include "KorvaneTunnelsPageView.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// What a text in the given format puts on the screen: the text as written when it is read as
// plain, else what the rich-text reading of it leaves.
QString shownAs(const QString& text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || format == Qt::MarkdownText
        || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// What a label puts on the screen. A label of the look may shorten its text; its whole text counts.
QString shownText(const QLabel* label)
{
    const auto* look = qobject_cast<const KorvaneLabel*>(label);
    return shownAs(look ? look->plainText() : label->text(), label->textFormat());
}

// The texts of every label in the window (a dialog included) that shows text.
QStringList shownTexts(const QWidget* window)
{
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(shownText(label));
    }
    return texts;
}

// Labels that would read their text as markup or open links on a click.
QStringList labelsNotPlain(const QWidget* window)
{
    QStringList found;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        if (label->textFormat() != Qt::PlainText || label->openExternalLinks())
            found.append(label->objectName() + u": "_s + label->text());
    }
    return found;
}

KorvaneProfile tsnetProfile(const QString& name, const QString& displayName)
{
    KorvaneProfile profile = KorvaneStoreTestData::profile(name, true, u"Running"_s, displayName);
    profile.backend = u"tsnet"_s;
    return profile;
}

KorvanePublication publicationNamed(const QString& name, const QString& displayName)
{
    KorvanePublication publication = KorvaneStoreTestData::publication(name, u"listening"_s);
    publication.profile = u"work"_s;
    publication.displayName = displayName;
    publication.target = u"127.0.0.1:8080"_s;
    publication.port = 443;
    return publication;
}

} // namespace

class tst_KorvaneNamesShownAsWritten : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void everyQuestionAndSheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("bold") << u"<b>x</b>"_s;
        QTest::newRow("link") << u"<a href=\"https://example.com\">x</a>"_s;
        QTest::newRow("image") << u"<img src=\"file:///etc/hostname\">"_s;
        QTest::newRow("entity") << u"&amp;"_s;
        QTest::newRow("mnemonic and tags mixed") << u"R&D <i>lab</i> &lt;"_s;
    }

    void everyQuestionAndSheet()
    {
        QFETCH(QString, name);
        KorvaneStoreFakes::Harness harness;
        harness.build();
        KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
        tunnel.profile = u"work"_s;
        tunnel.displayName = name;
        harness.api->serveOnline({tsnetProfile(u"work"_s, name)}, {tunnel},
                                 {publicationNamed(u"shown"_s, name), publicationNamed(name, QString())});
        QCoro::waitFor(harness.store->refresh());
        KorvaneStore& store = *harness.store;
        QWidget window;
        window.resize(900, 700);
        window.show();

        // The tunnel's delete question.
        {
            auto* page = new KorvaneTunnelsPageView(&store, &window);
            QCoreApplication::processEvents();
            QVERIFY(page->row(u"db"_s));
            page->row(u"db"_s)->deleteButton()->click();
            QMessageBox* box = page->deleteConfirmation();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"Delete tunnel \""_s + name + u"\"?"_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            delete page;
        }

        // The publication's delete question on the page.
        {
            auto* page = new KorvanePublicationsPageView(store, &window);
            page->askToDelete(u"shown"_s);
            QMessageBox* box = page->deleteDialog();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"Delete publication \""_s + name + u"\"?"_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            delete page;
        }

        // The publication editor's delete and discard questions, about the name it opened with.
        for (const KorvanePublication& publication : store.publications()) {
            if (publication.name != name)
                continue;
            auto* sheet = new KorvanePublicationEditorSheet(store, KorvanePublicationDraft(publication), {}, {}, &window);
            sheet->open();
            sheet->requestDelete();
            QMessageBox* box = sheet->deleteDialog();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"Delete publication \""_s + name + u"\"?"_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            QTRY_VERIFY(!sheet->deleteDialog());

            auto* port = qobject_cast<QLineEdit*>(
                sheet->findChild<KorvaneFormField*>(u"publicationEditor.port"_s)->editor());
            port->selectAll();
            QTest::keyClicks(port, u"444"_s);
            sheet->cancel();
            box = sheet->discardDialog();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"The edits to "_s + name
                                             + u" have not been saved, and leaving now loses them."_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            delete sheet;
        }

        // The make-reachable sheet.
        {
            KorvanePublicationPolicyHint hint;
            hint.hostsEntry = u"\"korvane-work\": \"100.64.0.7\","_s;
            hint.grant = u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-work\"], \"ip\": [\"*\"]},"_s;
            hint.policyURLString = u"https://login.tailscale.com/admin/acls/file"_s;
            KorvaneMakeReachableSheet sheet(name, hint, {}, &window);
            QVERIFY(shownTexts(&sheet).contains(u"Make \""_s + name + u"\" Reachable"_s));
            QCOMPARE(labelsNotPlain(&sheet), QStringList());
            QVERIFY(sheet.openAccessControlsButton());
            QCOMPARE(shownAs(sheet.openAccessControlsButton()->toolTip(), Qt::AutoText),
                     QUrl(hint.policyURLString).toString());
        }

        // The delete-profile sheet names the profile by its display name and asks for its name.
        {
            KorvaneProfile profile = tsnetProfile(name, name);
            KorvaneDeleteProfileConfirmationModalView sheet(store, profile, [] { });
            QVERIFY(shownTexts(&sheet).contains(u"This removes "_s + name
                                                + u" from Korvane configuration. Active routing keeps using the "
                                                  u"current runtime until the router is restarted."_s));
            QCOMPARE(labelsNotPlain(&sheet), QStringList());
            QCOMPARE(sheet.confirmationField()->placeholderText(), name);
            QCOMPARE(sheet.nameChip()->accessibleName(), name);
            // The name is no keyboard shortcut.
            QCOMPARE(sheet.nameChip()->shortcut(), QKeySequence());
        }

        // The login-approval panel.
        {
            const KorvaneLoginPrompt prompt{QUuid::createUuid(), u"work"_s, name, name, u"tsnet"_s, u"/state"_s,
                                            QUrl(u"https://login.tailscale.com/a/1"_s)};
            KorvaneLoginApprovalContent card(prompt, {}, {});
            const QStringList texts = shownTexts(&card);
            QVERIFY(texts.contains(name));
            QVERIFY(texts.contains(u"Open the Tailscale login for "_s + name + u" and approve it in the correct tailnet."_s));
            QCOMPARE(labelsNotPlain(&card), QStringList());
        }
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneNamesShownAsWritten)
#include "tst_KorvaneNamesShownAsWritten.moc"
