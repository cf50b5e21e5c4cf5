#pragma once

#include "KorvaneTextArea.h"

#include <QWidget>

#include <optional>

class KorvaneLabel;
class QLineEdit;

// A text edit that starts one line high and grows downwards with its text, up to three lines;
// more text scrolls. Return does not insert a line break (the texts it edits are single
// values that wrap only for display); it emits submitted() instead.
class KorvaneGrowingTextEdit : public KorvaneTextArea {
    Q_OBJECT

public:
    explicit KorvaneGrowingTextEdit(QWidget* parent = nullptr);

    // How many lines the field shows right now (1 to 3).
    int visibleLines() const;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

// A labelled text field: the title, the subtitle when there is one, and a rounded text field
// that shows the prompt (or, without one, the title) as its placeholder. Single-line fields keep
// one line; the others grow from one to three lines as the text wraps.
//
// The field holds no value of its own: its owner sets the text with setText() (written only
// when it differs, so the cursor does not jump while typing) and listens to textEdited().
class KorvaneFormField : public QWidget {
    Q_OBJECT

public:
    KorvaneFormField(const QString& title, const QString& subtitle, const QString& text,
                     std::optional<QString> prompt = std::nullopt, bool singleLine = true, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString placeholderText() const;

    KorvaneLabel* titleLabel() const { return m_title; }
    // None when the subtitle is empty.
    KorvaneLabel* subtitleLabel() const { return m_subtitle; }
    // The QLineEdit of a single-line field, else the KorvaneGrowingTextEdit.
    QWidget* editor() const;

signals:
    // The user changed the text.
    void textEdited(const QString& text);
    void submitted();

private:
    KorvaneLabel* m_title = nullptr;
    KorvaneLabel* m_subtitle = nullptr;
    QLineEdit* m_line = nullptr;
    KorvaneGrowingTextEdit* m_multi = nullptr;
    bool m_settingText = false;
};

// The field for a profile's list of DNS suffixes: title, subtitle (always shown, also when
// empty) and a rounded text field whose placeholder shows two example suffixes. It does not
// parse the text; its owner does, through its draft.
class KorvaneSuffixTokenField : public QWidget {
    Q_OBJECT

public:
    KorvaneSuffixTokenField(const QString& title, const QString& subtitle, const QString& suffixesText,
                            QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* editor() const { return m_field; }
    KorvaneLabel* subtitleLabel() const { return m_subtitle; }

signals:
    void textEdited(const QString& text);

private:
    KorvaneLabel* m_subtitle = nullptr;
    QLineEdit* m_field = nullptr;
};

// Lays out a field's title and subtitle (used by both fields above).
namespace KorvaneFieldParts {
KorvaneLabel* titleLabel(const QString& title, QWidget* parent);
KorvaneLabel* subtitleLabel(const QString& subtitle, int maximumLines, QWidget* parent);
} // namespace KorvaneFieldParts
