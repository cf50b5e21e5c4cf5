/*
 * Issues the control token and checks candidates against it; until rotate() has succeeded once,
 * m_token is empty and matches() refuses everything.
 */
#include "StandinToken.h"

#include "StandinFiles.h"
#include "StandinText.h"

namespace standin {

StandinToken::StandinToken(std::string folder)
    : m_folder(std::move(folder))
{
}

void StandinToken::rotate()
{
    const std::string token = randomHex(32);
    const std::lock_guard lock(m_mutex);
    preparePrivateFolder(m_folder);
    writePrivateFile(m_folder, "control.token", token + "\n");
    // Set last, so a failed write leaves the previous token in force.
    m_token = token;
}

bool StandinToken::matches(std::string_view candidate) const
{
    const std::lock_guard lock(m_mutex);
    return !m_token.empty() && constantTimeEquals(m_token, candidate);
}

} // namespace standin
