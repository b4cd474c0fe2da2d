// Replacing a file with new content without ever leaving it half written: the
// content goes to a temporary file in the same folder, is synced, and is then
// renamed over the target. On any failure the old file is untouched and the
// temporary file is removed.
#pragma once

#include <string>
#include <string_view>

// Writes content to path through a temporary file; mode is used for a new file
// (an existing file keeps its permission bits). Returns true on success.
bool ReplaceFileContent(const std::string& path, std::string_view content, unsigned mode = 0644);
