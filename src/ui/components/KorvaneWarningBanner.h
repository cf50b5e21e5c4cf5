#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class KorvaneLabel;
class KorvaneLinkButton;

// The general orange notice, full width: the warning symbol, then an optional title, the text
// (wrapping, never cut) and, when both a link title and a link URL are given, a link that opens
// through the checked opener. Orange at 8 % behind, outlined in orange at 24 %, radius 8.
// Every text is plain text.
class KorvaneWarningBanner : public QWidget {
    Q_OBJECT

public:
    KorvaneWarningBanner(std::optional<QString> title, const QString& text,
                         std::optional<QString> linkTitle = std::nullopt, std::optional<QUrl> linkURL = std::nullopt,
                         QWidget* parent = nullptr);

    // None when there is no title, or no link.
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneLabel* textLabel() const { return m_text; }
    KorvaneLinkButton* link() const { return m_link; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KorvaneLabel* m_title = nullptr;
    KorvaneLabel* m_text = nullptr;
    KorvaneLinkButton* m_link = nullptr;
};
