#include "KorvaneFeedbackResult.h"

KorvaneDecoded<KorvaneFeedbackResult> KorvaneFeedbackResult::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneFeedbackResult value{in.optionalString("url")};
    if (in.failed())
        return std::unexpected(*in.error());
    return value;
}
