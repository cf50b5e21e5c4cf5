// Names and targets, typed by the user or sent by the service, turned into request paths: a name
// always addresses one item of its collection and a target is always one query value.

#include "KorvaneAPIPaths.h"
#include "KorvaneFuzz.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QUrl base(QStringLiteral("http://127.0.0.1:43200"));

// The name as the service sees it, after URL handling and percent-decoding.
QString decodedSegment(const QString& encoded)
{
    return QUrl::fromPercentEncoding(encoded.toLatin1());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = KorvaneFuzz::text(data, size);

    for (const QStringView collection : {KorvaneAPIPaths::profiles, KorvaneAPIPaths::tunnels, KorvaneAPIPaths::publications}) {
        const std::optional<QString> path = KorvaneAPIPaths::actionPath(collection, text, u"/start");
        if (!path) {
            KORVANE_FUZZ_CHECK(text.isEmpty() || text == u"." || text == u"..");
            continue;
        }
        const QUrl url = base.resolved(QUrl(*path, QUrl::StrictMode));
        KORVANE_FUZZ_CHECK(url.isValid());
        KORVANE_FUZZ_CHECK(url.host() == base.host() && url.port() == base.port());
        KORVANE_FUZZ_CHECK(!url.hasQuery() && !url.hasFragment());
        const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
        const QString prefix = collection.toString();
        KORVANE_FUZZ_CHECK(url.path(QUrl::FullyEncoded).startsWith(prefix + u'/'));
        KORVANE_FUZZ_CHECK(segments.size() == 5 && segments.last() == u"start");
        KORVANE_FUZZ_CHECK(decodedSegment(segments.at(3)) == QString::fromUtf8(text.toUtf8()));
    }

    const QUrl diagnose = base.resolved(QUrl(KorvaneAPIPaths::diagnosePath(text), QUrl::StrictMode));
    KORVANE_FUZZ_CHECK(diagnose.isValid() && diagnose.path() == u"/api/reports/path" && !diagnose.hasFragment());
    const QUrlQuery query(diagnose);
    const auto items = query.queryItems(QUrl::FullyEncoded);
    KORVANE_FUZZ_CHECK(items.size() == 3);
    KORVANE_FUZZ_CHECK(items.at(0).first == u"target" && items.at(1).first == u"netcheck" && items.at(2).first == u"ping_count");
    KORVANE_FUZZ_CHECK(decodedSegment(items.at(0).second) == QString::fromUtf8(text.toUtf8()));
    return 0;
}
