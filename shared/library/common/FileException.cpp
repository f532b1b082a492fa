/*
 * Supplies the code table that Exception::codeName and Exception::text search for a FileException.
 * Its codes match the FileError constants.
 */
#include "FileException.h"

namespace Nexlor {

const std::vector<ExceptionCode>& FileException::table() const {
    // The table is built once on first use. Code 27 has no row, so it renders as "Unknown error"
    // with an empty name. Code 18, for example, renders "File: Someone else has locked the file.
    // (Code: 60.18)".
    static const std::vector<ExceptionCode> codes = {
        {0, "FL_NONE", "No exception!"},
        {1, "FL_MEM", "Insufficient memory available."},
        {2, "FL_EXISTS_NOT", "File does not exist."},
        {3, "FL_EXISTS", "File already exists."},
        {4, "FL_IS_OPEN", "File is open."},
        {5, "FL_CANNOT_OPEN", "File cannot be opened."},
        {6, "FL_IS_CLOSED", "File is closed."},
        {7, "FL_CANNOT_CLOSE", "Unable to close file."},
        {8, "FL_ACCESS_COMB", "Illegal combination of access flaggs."},
        {9, "FL_CANNOT_READ", "File is not opened for reading."},
        {10, "FL_READ", "Unable to read."},
        {11, "FL_CANNOT_WRITE", "File is not opened for writing."},
        {12, "FL_WRITE", "Unable to write."},
        {13, "FL_FLUSH", "Unable to flush buffer."},
        {14, "FL_EOF", "End of file."},
        {15, "FL_POSITION", "Illegal position."},
        {16, "FL_CANNOT_UNLOCK", "Unable to unlock file."},
        {17, "FL_CANNOT_LOCK", "Unable to lock file."},
        {18, "FL_IS_LOCKED", "Someone else has locked the file."},
        {19, "FL_CANNOT_COPY", "Unable to copy file."},
        {20, "FL_RENAME", "Failed to rename."},
        {21, "FL_REMOVE", "Failed to remove."},
        {22, "FL_CREATE_DIR", "Failed to create directory."},
        {23, "FL_GET_DIR", "Failed to get current directory."},
        {24, "FL_NO_DIR", "Not a directory."},
        {25, "FL_SPACE", "Unable to obtain free disk space."},
        {26, "FL_ACCESS", "Unable to access file."},
        {28, "FL_ERROR", "An error occured. (No changes made.)"},
    };
    return codes;
}

} // namespace Nexlor
