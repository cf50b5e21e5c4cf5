#pragma once

#include <QAbstractButton>
#include <QSize>
#include <QString>

// A sidebar entry: a 22-pixel symbol column and the title, 32 pixels high, in a rounded
// rectangle (radius 8) that is the accent colour with white text while selected.
class KorvaneSidebarButton final : public QAbstractButton {
    Q_OBJECT

public:
    KorvaneSidebarButton(const QString& title, const QString& systemImage, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Only the symbol, the title as its tooltip: the sidebar of a narrow window.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    bool m_selected = false;
    bool m_compact = false;
};
