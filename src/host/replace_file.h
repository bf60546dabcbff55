// Writing a whole file so that a failure never costs what was there: the new bytes are
// complete in memory before the file is touched, are written to a new file beside the old
// one and renamed over it. Only plain files are ever replaced; a symbolic link is kept and
// its target written; a file with more than one hard link is written in place (its room
// reserved first), so every name keeps the same file. Used by "save" and the picture files.
#pragma once

#include <string>
#include <string_view>

enum class ReplaceStatus {
    Ok,
    CannotOpen,  // not a plain file, not writable (by its mode bits too), or no folder
    CannotWrite, // a full disk, a file-size limit, an I/O error: the old file is unchanged
};

ReplaceStatus replace_file(const std::string &path, std::string_view bytes);
