#pragma once

#include <optional>
#include <string>
#include <string_view>

// Files the service keeps for itself: the control token and its saved state. Folders it creates
// get mode 700 and files mode 600; the last folder and the file are never reached through a
// symbolic link, and a file is replaced whole (written aside, then renamed), so a reader never
// sees half of it. Failures throw std::runtime_error with a sentence naming the path.
namespace standin {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string dataHome();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHome();

// Makes sure `folder` exists as a private folder of this user (creating missing parents with
// mode 700) and sets its mode to 700.
void preparePrivateFolder(const std::string& folder);

// Replaces `folder`/`name` with `content`, mode 600.
void writePrivateFile(const std::string& folder, const std::string& name, std::string_view content);

// The content of `folder`/`name`, or nothing when the file does not exist.
std::optional<std::string> readPrivateFile(const std::string& folder, const std::string& name);

} // namespace standin
