#pragma once

#include "KorvaneLook.h"

#include <QAbstractButton>
#include <QUrl>

// A plain text link: an optional symbol and a title in the caption font, medium weight, in the
// accent colour. Its tooltip is the URL; a click opens the URL through KorvaneUrlOpener (https,
// or http to this computer; anything else is refused and logged).
class KorvaneLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    KorvaneLinkButton(const QString& title, const QUrl& url, const QString& symbol = {}, QWidget* parent = nullptr);

    const QUrl& url() const { return m_url; }
    const QString& title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QUrl m_url;
    QString m_symbol;
};

// A link to a documentation page: the symbol "book" and the title.
class KorvaneDocLink : public KorvaneLinkButton {
    Q_OBJECT

public:
    KorvaneDocLink(const QString& title, const QUrl& url, QWidget* parent = nullptr);
};
