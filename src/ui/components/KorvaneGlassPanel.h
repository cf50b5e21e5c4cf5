#pragma once

#include "KorvaneLook.h"

#include <QWidget>

// The container look of the popover sections and the settings pages: its content on the control
// background colour inside a rounded rectangle with a faint separator-coloured outline. No
// padding, shadow or blur: content that wants inner spacing pads itself. The tint and the
// interactive flag are kept for the callers but do not change the look.
class KorvaneGlassPanel : public QWidget {
    Q_OBJECT

public:
    KorvaneGlassPanel(qreal cornerRadius, QColor tint = {}, bool isInteractive = false, QWidget* content = nullptr,
                      QWidget* parent = nullptr);

    // Puts `content` in the panel (the panel owns it), replacing any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    qreal cornerRadius() const { return m_cornerRadius; }
    QColor tint() const { return m_tint; }
    bool isInteractive() const { return m_isInteractive; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
    QColor m_tint;
    bool m_isInteractive;
    QWidget* m_content = nullptr;
};
