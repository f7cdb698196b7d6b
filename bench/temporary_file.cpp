/*
 * Creates an empty file on construction and removes it on destruction; an empty path_ means there
 * is nothing to remove.
 */
#include "temporary_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

TemporaryFile::TemporaryFile(const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + ".XXXXXX";
    // mkstemp overwrites the X's inside path_ itself, so path_ then names the created file.
    const int fd = mkstemp(path_.data());
    if (fd >= 0) {
        close(fd);
    } else {
        path_.clear();
    }
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

} // namespace bench
