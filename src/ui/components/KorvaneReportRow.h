#pragma once

#include <QLabel>
#include <QWidget>

class KorvaneLabel;

// A selectable text of at most two lines that shortens itself in the middle when longer,
// keeping its start and end (long addresses, identifiers). Plain text.
class KorvaneMiddleElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit KorvaneMiddleElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_text; }

    // The text as shown within `width` pixels in `font`: the whole text when it fits in
    // `maximumLines` lines, else its start, "…" and its end.
    static QString elided(const QString& text, const QFont& font, int width, int maximumLines);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyText();

    QString m_text;
};

// One label-and-value line of a diagnostic report: the label (caption, semibold, secondary) in
// a 92-pixel column where it wraps, the value (caption, selectable, at most two lines, shortened
// in the middle), 16 pixels of horizontal padding and at least 32 pixels of height.
class KorvaneReportRow : public QWidget {
    Q_OBJECT

public:
    KorvaneReportRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    void setValue(const QString& value);
    KorvaneLabel* label() const { return m_label; }
    KorvaneMiddleElidedLabel* value() const { return m_value; }

private:
    KorvaneLabel* m_label;
    KorvaneMiddleElidedLabel* m_value;
};
