// What a release archive says of each entry, read from its own headers: enough to hold its
// order, times, owners and kinds, and nothing of the contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string name;
    bool regularFile = false;
    bool directory = false;
    unsigned mode = 0; // permission bits
    long long uid = -1, gid = -1;
    std::string uname, gname; // tar only
    // Every time the entry carries (modification, and access or change where written), as
    // seconds since 1970, UTC.
    std::vector<long long> times;
    // A zip entry's MS-DOS date and time fields, which hold a local time, broken down.
    int dosYear = 0, dosMonth = 0, dosDay = 0, dosHour = 0, dosMinute = 0, dosSecond = 0;
};

struct Archive {
    std::vector<ArchiveEntry> entries;
    // A time the container itself carries (the gzip header's); empty for a zip.
    std::vector<long long> containerTimes;
    std::string error; // empty when the archive was read whole
};

// A .zip, or a .tar.gz where the build has zlib; the kind is told by the name.
Archive readArchive(const std::string& path);
