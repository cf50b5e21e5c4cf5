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
// In a narrow popover (a small screen at a large scale): profile, suffix and status, narrower;
// backend and host name are left out (0). 462 in all.
inline constexpr std::array<int, 5> narrowWidths{190, 140, 0, 0, status};
} // namespace KorvaneProfileColumns

// The caption row of the popover's profile table: "PROFILE", "TAILNET SUFFIX", "BACKEND",
// "ROUTER HOSTNAME" and "STATUS" in the caption font, semibold, secondary colour, each in its
// column (the last one flush right), 38 pixels high. The columns keep their widths whatever the
// width of the row (in a narrow popover, their narrow widths).
class KorvaneProfilesHeaderRow : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfilesHeaderRow(QWidget* parent = nullptr);

    // The narrow popover's columns, or the row's own.
    void setNarrow(bool narrow);

    static constexpr int rowHeight = 38;
};
