#pragma once

#include <QString>
#include <QStringList>

// A command that could not be run to its end: it could not be started, it did not finish within
// its time limit (it is killed then), or the thing it stands for does not exist here. Unlike a
// non-zero exit status this says nothing about what the command itself thinks.
struct KorvaneCommandLaunchError {
    QString executable;
    QStringList arguments;
    QString message; // one complete sentence

    QString description() const { return message; }
    bool operator==(const KorvaneCommandLaunchError&) const = default;
};
