#pragma once

#include <QtGlobal>

#include <optional>

// Where a key moves the keyboard in a list of `count` entries from the one at `at`: Up and Down
// one entry, Page Up and Page Down `page` entries, Home and End to the ends. It stops at either
// end, as a list does. None for another key.
std::optional<qsizetype> korvaneListKeyTarget(int key, qsizetype at, qsizetype count, qsizetype page = 1);
