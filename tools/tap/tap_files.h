// What the tap reads and makes on the file system. Names are UTF-8 (on Windows they go to the
// system's wide-character calls, so any name a side file holds is found); every failure comes
// back as the system's reason in words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace script_tap {

// The file the library holding address was loaded from; empty when it cannot be told.
std::string libraryFileOf(const void* address);

// The content of file when it is a regular file of at most limit bytes. A folder, a device, a
// pipe or a file that is too long is refused before anything is read, so nothing blocks.
bool readRegularFile(const std::string& file, std::size_t limit, std::string& content,
                     std::string& why);

enum class Holds { Yes, No, Unreadable };
// Whether the regular file holds needle somewhere, read a block at a time.
Holds fileHolds(const std::string& file, std::string_view needle, std::string& why);

bool fileExists(const std::string& file);

// Why what stands at file is no regular file ("it is a folder, not a file", ...); empty for a
// regular file, a link to one, or nothing at all. Nothing is opened for reading or writing.
std::string notARegularFile(const std::string& file);

enum class Made { Made, Taken, Failed };
// Makes file, empty, when nothing of that name is there: Taken when something is (another
// session's capture), Failed with why for any other reason. Two processes never both make it.
Made makeNewFile(const std::string& file, std::string& why);

// The name by which the C runtime's fopen finds file (on Windows in the system's code page; a
// name it cannot spell there goes by the existing file's short name). Empty, with why set, when
// there is none.
std::string runtimeFileName(const std::string& file, std::string& why);

// Side file text in the system's code page, as UTF-8 (Windows); bytes as they are elsewhere.
std::string fromSystemCodePage(std::string_view bytes);

#if defined(_WIN32)
std::wstring wideName(const std::string& utf8);
// The system's words for a Windows error code, with the code.
std::string windowsError(unsigned long code);
#endif

} // namespace script_tap
