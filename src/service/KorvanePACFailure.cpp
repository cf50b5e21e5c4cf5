/*
 * Visits whichever error the variant holds and returns its own description().
 */
#include "KorvanePACFailure.h"

QString korvaneDescription(const KorvanePACFailure& failure)
{
    return std::visit([](const auto& error) { return error.description(); }, failure);
}
