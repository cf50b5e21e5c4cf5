#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace standin {

// The control token that authorises every write to the control API. Each start (and each
// rotation) makes a fresh random token and writes it to "control.token" in the given private
// folder; the token itself is never logged.
class StandinToken {
public:
    explicit StandinToken(std::string folder);

    // Makes a new token and writes it to the file; throws std::runtime_error when it cannot.
    void rotate();
    bool matches(std::string_view candidate) const;
    std::string filePath() const { return m_folder + "/control.token"; }

private:
    std::string m_folder;
    mutable std::mutex m_mutex;
    std::string m_token;
};

} // namespace standin
