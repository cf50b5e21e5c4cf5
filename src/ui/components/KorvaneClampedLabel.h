#pragma once

#include "KorvaneLabel.h"

// A plain-text label that wraps at word boundaries over at most `maximumLines` lines; a longer
// text ends in "…" on the last line. Its height follows its width (one line per shown line), so
// the layouts around it never squeeze a line in half.
class KorvaneClampedLabel : public KorvaneLabel {
    Q_OBJECT

public:
    KorvaneClampedLabel(KorvaneLook::TextStyle style, KorvaneLook::Role role, int maximumLines,
                        QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return plainText(); }

    // The lines shown within `width` pixels in `font`: the text's own wrapped lines up to
    // `maximumLines`, the last one shortened with "…" when more text follows.
    static QStringList clampedLines(const QString& text, const QFont& font, int width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The height of one shown line.
    int lineHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void applyText() override;

private:
    int m_maximumLines;
};
