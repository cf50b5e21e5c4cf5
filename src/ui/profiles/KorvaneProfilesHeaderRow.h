#pragma once

#include <QWidget>

#include <array>

// The column grid of the popover's profile table, shared by its caption row and every profile
// row: five fixed columns 14 pixels apart, with 14 pixels of margin at each side.
namespace KorvaneProfileColumns {
inline constexpr int profile = 205;
inline constexpr int suffix = 165;
inline constexpr int backend = 70;
inline constexpr int hostname = 150;
inline constexpr int status = 76;
inline constexpr std::array<int, 5> widths{profile, suffix, backend, hostname, status};
inline constexpr int spacing = 14;
inline constexpr int margin = 14;
// 666 for the columns, 56 for the four gaps, 28 for the margins.
inline constexpr int rowWidth = profile + suffix + backend + hostname + status + 4 * spacing + 2 * margin;
} // namespace KorvaneProfileColumns

// The caption row of the popover's profile table: "PROFILE", "TAILNET SUFFIX", "BACKEND",
// "ROUTER HOSTNAME" and "STATUS" in the caption font, semibold, secondary colour, each in its
// column (the last one flush right), 38 pixels high. The columns keep their widths whatever the
// width of the row.
class KorvaneProfilesHeaderRow : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfilesHeaderRow(QWidget* parent = nullptr);

    static constexpr int rowHeight = 38;
};
