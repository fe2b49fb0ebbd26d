// Desktop file choosers and folder reveal through the desktop's own programs
// (zenity, else kdialog; xdg-open). Every call blocks the calling thread until
// the program answers; never call from the audio thread.
#pragma once

#include <string>

namespace lumbra {

// A chooser program was found on PATH (looked up once, then cached).
bool fileDialogAvailable();

// xdg-open is on PATH (looked up on every call).
bool fileRevealAvailable();

// Hands the folder that holds `path` to xdg-open in the background.
bool revealInFileBrowser(const std::string& path);

// The chosen file's path; empty when cancelled or when no chooser exists.
// `extension` is given without its dot.
std::string openFileDialog(const std::string& title, const std::string& filterLabel,
                           const std::string& extension);
std::string saveFileDialog(const std::string& title, const std::string& defaultPath,
                           const std::string& filterLabel, const std::string& extension);

}  // namespace lumbra
