#pragma once

#include "KorvanePACCommandRunning.h"

#include <chrono>

// Runs a real program as a child process: the arguments go to it as a list (never through a
// shell), standard input and the environment are inherited, and standard output and standard
// error are collected on two separate pipes while waiting, so a tool that writes more than a pipe
// holds cannot stall. The wait is bounded: a tool that has not finished in time is killed and
// reported as a failure, so a hung tool cannot freeze the caller.
class KorvaneProcessCommandRunner final : public KorvanePACCommandRunning {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10'000};

    explicit KorvaneProcessCommandRunner(std::chrono::milliseconds timeout = defaultTimeout)
        : m_timeout(timeout) { }

    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override;

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    std::chrono::milliseconds m_timeout;
};
