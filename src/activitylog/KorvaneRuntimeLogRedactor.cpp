#include "KorvaneRuntimeLogRedactor.h"

#include "KorvaneRegex.h"

#include <array>

using namespace Qt::StringLiterals;

namespace KorvaneRuntimeLogRedactor {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement; // "$1" and "$2" stand for the first and second group
};

const std::array<Rule, 4>& rules()
{
    static const std::array<Rule, 4> list{{
        // Token and machine-id values: the name and its separators stay, 16 or more hex digits
        // (or hyphens) after them are masked.
        {KorvaneRegex::compile(uR"re((?i)(X-Korvane-Token|control[_ -]?token|machine[_ -]?id)(["'=:\s]+)[A-F0-9-]{16,})re"_s),
         u"$1$2[REDACTED]"_s},
        // Interactive login links of the Tailscale coordination server.
        {KorvaneRegex::compile(uR"re(https://login\.tailscale\.com/a/[A-Za-z0-9_-]+)re"_s), u"[TAILSCALE AUTH URL REDACTED]"_s},
        // Secret query values.
        {KorvaneRegex::compile(uR"re((?i)([?&](?:token|key|auth)=)[^&\s]+)re"_s), u"$1[REDACTED]"_s},
        // The field's older name, wherever it starts a line or follows white space.
        {KorvaneRegex::compile(uR"re((?m)(^|\s)redaction_version=)re"_s), u"$1event_redaction_version="_s},
    }};
    return list;
}

} // namespace

QString redact(const QString& text)
{
    QString result = text;
    for (const Rule& rule : rules())
        result = KorvaneRegex::replaceAll(rule.pattern, result, rule.replacement);
    return result;
}

} // namespace KorvaneRuntimeLogRedactor
