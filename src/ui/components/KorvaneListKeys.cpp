/*
 * Works out the unbounded index a key asks for, then clamps it once, so no case checks the ends
 * itself.
 */
#include "KorvaneListKeys.h"

#include <Qt>

#include <algorithm>

std::optional<qsizetype> korvaneListKeyTarget(int key, qsizetype at, qsizetype count, qsizetype page)
{
    qsizetype to = at;
    switch (key) {
    case Qt::Key_Up:
        to = at - 1;
        break;
    case Qt::Key_Down:
        to = at + 1;
        break;
    case Qt::Key_PageUp:
        to = at - page;
        break;
    case Qt::Key_PageDown:
        to = at + page;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = count - 1;
        break;
    default:
        return std::nullopt;
    }
    // For an empty list qMax keeps the upper bound at 0, not -1, which std::clamp forbids; the
    // result is then 0.
    return std::clamp<qsizetype>(to, 0, qMax<qsizetype>(count - 1, 0));
}
