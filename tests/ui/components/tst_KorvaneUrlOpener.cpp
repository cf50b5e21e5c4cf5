#include "KorvaneDesktopOpener.h"
#include "KorvanePlainText.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

class tst_KorvaneUrlOpener : public QObject {
    Q_OBJECT

private:
    QList<QUrl> m_opened;
    QStringList m_logged;

private slots:
    void init()
    {
        m_opened.clear();
        m_logged.clear();
        KorvaneUrlOpener::setLauncher([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
        KorvaneUrlOpener::setLogSink([this](const QString& line) { m_logged.append(line); });
    }

    void cleanup()
    {
        KorvaneUrlOpener::setLauncher({});
        KorvaneUrlOpener::setLogSink({});
    }

    void schemeAndHostDecide_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << u"https://login.tailscale.com/a/123"_s << true;
        QTest::newRow("https upper-case scheme") << u"HTTPS://korvane.example/docs"_s << true;
        QTest::newRow("https without host") << u"https:///path"_s << false;
        QTest::newRow("http to 127.0.0.1") << u"http://127.0.0.1:43180/proxy.pac"_s << true;
        QTest::newRow("http to localhost") << u"http://LOCALHOST:8080/"_s << true;
        QTest::newRow("http to ::1") << u"http://[::1]:8080/"_s << true;
        QTest::newRow("http to another host") << u"http://example.com/"_s << false;
        QTest::newRow("http to a look-alike host") << u"http://127.0.0.1.example.com/"_s << false;
        QTest::newRow("http with loopback user info") << u"http://localhost@example.com/"_s << false;
        QTest::newRow("http to 127.0.0.2") << u"http://127.0.0.2/"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("ssh") << u"ssh://host"_s << false;
        QTest::newRow("relative") << u"/docs"_s << false;
        QTest::newRow("empty") << u""_s << false;
    }

    void schemeAndHostDecide()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const QUrl parsed(url);
        QCOMPARE(KorvaneUrlOpener::isAllowed(parsed), allowed);
        std::optional<KorvaneOpenResult> answer;
        KorvaneUrlOpener::open(parsed, nullptr, [&answer](KorvaneOpenResult result) { answer = result; });
        // The answer comes later, also for a refusal.
        QVERIFY(!answer);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, allowed ? KorvaneOpenResult::opened : KorvaneOpenResult::notOpened);
        QCOMPARE(m_opened.size(), allowed ? 1 : 0);
        QCOMPARE(m_logged.size(), allowed ? 0 : 1);
    }

    void refusalLogNamesSchemeAndHostOnly()
    {
        KorvaneUrlOpener::open(QUrl(u"http://user:secret@evil.example/path?token=abc"_s));
        QCOMPARE(m_logged.size(), 1);
        const QString line = m_logged.first();
        QVERIFY(line.startsWith(u"[GUI] "_s));
        QVERIFY(line.contains(u"scheme=http"_s));
        QVERIFY(line.contains(u"host=evil.example"_s));
        QVERIFY(!line.contains(u"secret"_s));
        QVERIFY(!line.contains(u"token"_s));
    }

    // The desktop found nothing to open the link with: the caller hears so, and the log says so
    // with the scheme and host only.
    void desktopThatDoesNotOpenIsLogged()
    {
        KorvaneUrlOpener::setLauncher({});
        QTemporaryDir folder;
        const QString program = folder.filePath(u"xdg-open"_s);
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        KorvaneDesktopOpener::setProgram(program);

        std::optional<KorvaneOpenResult> answer;
        const QUrl url(u"https://user:secret@login.example.com/a/1?token=abc"_s);
        KorvaneUrlOpener::open(url, nullptr, [&answer](KorvaneOpenResult result) { answer = result; });
        // A caller that has gone hears nothing.
        int late = 0;
        auto gone = std::make_unique<QObject>();
        KorvaneUrlOpener::open(url, gone.get(), [&late](KorvaneOpenResult) { ++late; });
        gone.reset();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), korvaneTestWait(20000));
        QCOMPARE(*answer, KorvaneOpenResult::notOpened);
        QTRY_COMPARE_WITH_TIMEOUT(m_logged.size(), 2, korvaneTestWait(20000));
        QCOMPARE(m_logged.first(), u"[GUI] the desktop did not open a link: scheme=https host=login.example.com"_s);
        QCOMPARE(m_logged.last(), m_logged.first());
        QTRY_COMPARE(KorvaneDesktopOpener::runningOpeners(), 0);
        QCoreApplication::processEvents();
        // The ended openers are gone before the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(late, 0);
        QVERIFY(m_opened.isEmpty());
        KorvaneDesktopOpener::setProgram({});
    }

    void plainTextStaysPlain()
    {
        QLabel label;
        KorvanePlainText::setLabelText(&label, u"<b>x</b>"_s);
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(label.text(), u"<b>x</b>"_s);
        const QString tip = KorvanePlainText::toolTip(u"<b>x</b> & y"_s);
        QVERIFY(!tip.contains(u"<b>"_s));
        QVERIFY(tip.contains(u"&lt;b&gt;x&lt;/b&gt;"_s));
        QPushButton button;
        KorvanePlainText::setButtonText(&button, u"Save & Close"_s);
        QCOMPARE(button.text(), u"Save && Close"_s);
        QVERIFY(KorvanePlainText::toolTip({}).isEmpty());
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneUrlOpener)
#include "tst_KorvaneUrlOpener.moc"
