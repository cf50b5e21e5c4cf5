#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The service executable to run, with the arguments that go before the subcommand.
struct KorvaneCommand {
    QUrl executableURL;
    QStringList leadingArguments;

    // The file-system path of the executable.
    QString executablePath() const { return executableURL.toLocalFile(); }

    bool operator==(const KorvaneCommand&) const = default;
};
