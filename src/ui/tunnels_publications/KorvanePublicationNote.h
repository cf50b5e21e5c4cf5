#pragma once

#include "KorvaneLook.h"

#include <QWidget>

class KorvaneLabel;
class KorvaneSymbolView;

// A symbol and a text beside it, the text wrapping onto as many lines as it needs: the inline
// warnings of the publication editor, a row's notes, the make-reachable sheet's admin note.
// The text is plain text.
class KorvanePublicationNote : public QWidget {
    Q_OBJECT

public:
    KorvanePublicationNote(const QString& symbol, const QString& text, KorvaneLook::TextStyle style,
                           KorvaneLook::Tint tint, std::optional<QFont::Weight> weight = std::nullopt,
                           QWidget* parent = nullptr);

    // The orange warning of a form: "exclamationmark.triangle.fill" and the text in the caption
    // font.
    static KorvanePublicationNote* warning(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    KorvaneLabel* label() const { return m_label; }
    KorvaneSymbolView* symbolView() const { return m_symbol; }

private:
    KorvaneSymbolView* m_symbol = nullptr;
    KorvaneLabel* m_label = nullptr;
};
