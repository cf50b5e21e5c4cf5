#pragma once

#include <QLayout>

#include <functional>

// A row of two parts: what it is about (`lead`, as wide as it may be) and its controls at the
// trailing edge (`trail`, at their preferred width where the row has room, down to their minimum).
// A row narrower than both parts side by side at their minimum widths shows the controls under
// the lead instead, each part as wide as the row: the row wraps, it never asks for more width.
// A lead that would rather go under the controls than be squeezed beside them says how wide it
// wants to be beside them (setLeadWidthBeside()).
class KorvaneWrappingRow final : public QLayout {
public:
    explicit KorvaneWrappingRow(QWidget* parent = nullptr);
    ~KorvaneWrappingRow() override;

    // The row's two parts; `trailAlignment` places the controls in their height beside the lead.
    void setLead(QLayoutItem* lead);
    void setTrail(QWidget* trail, Qt::Alignment trailAlignment = {});
    // The width the lead needs to stand beside the controls, when that is more than its minimum
    // width (the width its texts read whole in); asked each time the row is measured.
    void setLeadWidthBeside(std::function<int()> width);
    // Whether the parts stand side by side at `width`.
    bool sideBySide(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    // The lead's height at `width`.
    static int heightAt(const QLayoutItem* item, int width);
    // The trail's width beside the lead in `width`.
    int trailWidth(int width) const;
    // The lead's width beside the trail: its minimum, or more where it says so.
    int leadWidthBeside() const;

    QLayoutItem* m_lead = nullptr;
    QLayoutItem* m_trail = nullptr;
    Qt::Alignment m_trailAlignment;
    std::function<int()> m_leadWidthBeside;
};
