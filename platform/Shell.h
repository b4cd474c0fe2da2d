// Opening files, folders and links with the desktop's default program. Nothing
// goes through a shell. A test can catch the requests instead.
#pragma once

#include <functional>
#include <string>

// Opens a local file or folder; false when nothing could open it, and then
// *why (when given) says what was missing.
bool OpenLocalPath(const std::string& path, std::string* why = nullptr);
// Opens a URL ("https://...", "mailto:...").
bool OpenUrl(const std::string& url);

// While set, requests go to hook (with the URL, a local path as "file://...")
// instead of the desktop. nullptr restores the desktop.
void SetShellHook(std::function<bool(const std::string& url)> hook);
