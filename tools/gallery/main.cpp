// korvane-gallery OUTDIR [--only TEXT] [--scale N]
// Renders every registered view in each of its fixture states, in the light and the dark
// appearance, into OUTDIR/<view>--<state>--<light|dark>.png. Runs on the offscreen platform
// unless another one is chosen.

#include "KorvaneGallery.h"
#include "KorvaneLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Paints the window background the views sit on.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
    }
};

QString fileStem(const KorvaneGallery::View& view, const QString& appearance)
{
    QString name = view.name + u"--"_s + view.state + u"--"_s + appearance;
    name.replace(u'/', u'-');
    name.replace(u' ', u'-');
    return name;
}

bool render(const KorvaneGallery::View& view, const QPalette& palette, qreal scale, const QString& path)
{
    QApplication::setPalette(palette);
    constexpr int margin = 16;
    auto backdrop = std::make_unique<Backdrop>();
    backdrop->setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(backdrop.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    QWidget* widget = view.make();
    if (!widget)
        return false;
    layout->addWidget(widget);
    backdrop->show();

    // Width from the view's size (or its hint); height from the view's size, else as tall as the
    // layout wants at that width, settled over a few passes (wrapped and shortened texts change
    // their height once they know their width).
    const QSize hint = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    const int width = (view.size.width() > 0 ? view.size.width() : hint.width()) + 2 * margin;
    for (int pass = 0; pass < 4; ++pass) {
        int height = view.size.height() > 0 ? view.size.height() + 2 * margin : 0;
        if (height == 0)
            height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : layout->totalSizeHint().height();
        backdrop->resize(width, qMax(height, layout->totalMinimumSize().height()));
        QApplication::processEvents();
    }

    QImage image(backdrop->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    backdrop->render(&image);
    const bool saved = image.save(path);
    // The view goes, and with it any store fixture; what the store's cancelled tasks still have
    // to do runs on the next turns of the event loop, so they end here rather than leak.
    backdrop.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return saved;
}

} // namespace

// The offscreen platform says on every top-level window that it cannot pass size hints on;
// that is expected here and only hides real messages.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(u"propagateSizeHints"_s))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"korvane-gallery"_s);
    if (auto* fusion = QStyleFactory::create(u"Fusion"_s))
        QApplication::setStyle(fusion);
    KorvaneLook::keepWindowFonts();
    KorvaneLook::showFocus();

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Renders every registered view in its fixture states, light and dark."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"OUTDIR"_s, u"Folder the PNG files are written to."_s);
    QCommandLineOption only(u"only"_s, u"Render only views whose name contains TEXT."_s, u"TEXT"_s);
    QCommandLineOption scale(u"scale"_s, u"Device pixel ratio of the pictures (default 2)."_s, u"N"_s, u"2"_s);
    parser.addOption(only);
    parser.addOption(scale);
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QDir out(parser.positionalArguments().first());
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "korvane-gallery: cannot create %s\n", qPrintable(out.absolutePath()));
        return 1;
    }
    bool ok = false;
    const qreal ratio = parser.value(scale).toDouble(&ok);
    if (!ok || ratio <= 0 || ratio > 4) {
        std::fprintf(stderr, "korvane-gallery: --scale wants a number between 0 and 4\n");
        return 2;
    }

    int written = 0;
    int failed = 0;
    for (const auto& view : KorvaneGallery::views()) {
        if (parser.isSet(only) && !view.name.contains(parser.value(only)))
            continue;
        for (const auto& [appearance, palette] :
             {std::pair{u"light"_s, KorvaneLook::lightPalette()}, std::pair{u"dark"_s, KorvaneLook::darkPalette()}}) {
            const QString path = out.filePath(fileStem(view, appearance) + u".png"_s);
            if (render(view, palette, ratio, path)) {
                ++written;
            } else {
                ++failed;
                std::fprintf(stderr, "korvane-gallery: could not render %s\n", qPrintable(path));
            }
        }
    }
    std::printf("korvane-gallery: wrote %d pictures to %s\n", written, qPrintable(out.absolutePath()));
    return failed == 0 ? 0 : 1;
}
