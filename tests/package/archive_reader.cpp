/*
 * Reads a zip or a gzipped tar into memory and turns its headers into one list of entries with
 * names, kinds, modes, owners and times. The suffix of the path picks the parser: the zip one
 * walks the central directory and visits the matching local headers, the tar one inflates the
 * stream and then walks 512-byte headers. Trouble that a parser recognises goes into the error
 * field, and zip entries read before it stay in the result, so a caller has to look at error
 * first.
 */
#include "archive_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#if defined(PANEL_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace {

using Bytes = std::string;

unsigned little(const Bytes& b, std::size_t at, int width) {
    // The highest byte goes in first, so the bytes 50 4b 05 06 give 0x06054b50. Callers see to it
    // that at + width lies within b and that width is at most 4.
    unsigned value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The extra fields of a zip header: the extended time stamp (UT) and the Unix owner (ux).
void readZipExtra(const Bytes& extra, ArchiveEntry& entry) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const unsigned id = little(extra, at, 2);
        const std::size_t size = little(extra, at + 2, 2);
        // substr clips a field that claims more than is left, so the checks below measure data and
        // not size.
        const Bytes data = extra.substr(at + 4, size);
        at += 4 + size;
        if (id == 0x5455 && !data.empty()) {
            // One flag byte, then as many of mtime, atime, ctime as the flags name and fit.
            const unsigned flags = static_cast<unsigned char>(data[0]);
            std::size_t pos = 1;
            for (unsigned bit = 0; bit < 3; ++bit) {
                // With flags 3 and nine bytes, mtime sits at 1 and atime at 5; with the same flags
                // and five bytes the second does not fit and is passed over.
                if ((flags & (1u << bit)) != 0 && pos + 4 <= data.size()) {
                    entry.times.push_back(static_cast<int>(little(data, pos, 4)));
                    pos += 4;
                }
            }
        } else if (id == 0x7875 && data.size() >= 3) {
            const std::size_t uidSize = static_cast<unsigned char>(data[1]);
            // The size byte of the gid sits right after the uid, hence the 3 and not 2. Sizes over
            // 4 would not fit the 32 bits of little and leave the owner as it was.
            if (data.size() >= 3 + uidSize && uidSize <= 4) {
                entry.uid = little(data, 2, static_cast<int>(uidSize));
                const std::size_t gidSize = static_cast<unsigned char>(data[2 + uidSize]);
                if (gidSize <= 4 && data.size() >= 3 + uidSize + gidSize) {
                    entry.gid = little(data, 3 + uidSize, static_cast<int>(gidSize));
                }
            }
        }
    }
}

Archive readZip(const Bytes& b) {
    Archive archive;
    std::size_t end = std::string::npos;
    // A comment may follow the end record, so the search starts at the last place where its 22
    // bytes fit and goes back. The stop at 0 comes before --at can wrap the unsigned index.
    for (std::size_t at = b.size() >= 22 ? b.size() - 22 : 0; at + 22 <= b.size(); --at) {
        if (little(b, at, 4) == 0x06054b50) {
            end = at;
            break;
        }
        if (at == 0) {
            break;
        }
    }
    if (end == std::string::npos) {
        archive.error = "no end of central directory";
        return archive;
    }
    const unsigned count = little(b, end + 10, 2);
    std::size_t at = little(b, end + 16, 4);
    for (unsigned i = 0; i < count; ++i) {
        // The bounds test stands first because little has none of its own.
        if (at + 46 > b.size() || little(b, at, 4) != 0x02014b50) {
            archive.error = "central directory entry " + std::to_string(i) + " is cut short";
            return archive;
        }
        ArchiveEntry entry;
        const unsigned time = little(b, at + 12, 2), date = little(b, at + 14, 2);
        // Worked through: time 32092 is 15:42:56, as 32092 >> 11 is 15, the middle six bits are 42
        // and the low five, 28, count steps of two seconds.
        entry.dosHour = static_cast<int>(time >> 11);
        entry.dosMinute = static_cast<int>((time >> 5) & 63);
        entry.dosSecond = static_cast<int>((time & 31) * 2);
        entry.dosYear = static_cast<int>((date >> 9) + 1980);
        entry.dosMonth = static_cast<int>((date >> 5) & 15);
        entry.dosDay = static_cast<int>(date & 31);
        const std::size_t nameLength = little(b, at + 28, 2), extraLength = little(b, at + 30, 2),
                          commentLength = little(b, at + 32, 2);
        // The upper half of the external attributes holds a Unix st_mode where the packer wrote
        // one: 0100644 is a regular file with mode 0644. Zero there makes the entry neither file
        // nor folder.
        const unsigned unixMode = little(b, at + 38, 4) >> 16;
        entry.regularFile = (unixMode & 0170000) == 0100000;
        entry.directory = (unixMode & 0170000) == 0040000;
        entry.mode = unixMode & 07777;
        entry.name = b.substr(at + 46, nameLength);
        readZipExtra(b.substr(at + 46 + nameLength, extraLength), entry);
        // The local header carries extra fields of its own, atime and ctime among them.
        const std::size_t local = little(b, at + 42, 4);
        if (local + 30 > b.size() || little(b, local, 4) != 0x04034b50) {
            archive.error = "no local header for " + entry.name;
            return archive;
        }
        const std::size_t localName = little(b, local + 26, 2),
                          localExtra = little(b, local + 28, 2);
        // This pass appends its times to those of the central header, so a time that differs in
        // either stays visible, but it overwrites uid and gid.
        readZipExtra(b.substr(local + 30 + localName, localExtra), entry);
        archive.entries.push_back(entry);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return archive;
}

#if defined(PANEL_HAVE_ZLIB)
long long octal(const char* field, std::size_t width) {
    long long value = 0;
    for (std::size_t i = 0; i < width && field[i] != '\0' && field[i] != ' '; ++i) {
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

std::string text(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

// The records of a pax extended header, "LENGTH key=value\n" each.
std::map<std::string, std::string> paxRecords(const Bytes& data) {
    std::map<std::string, std::string> records;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t space = data.find(' ', at);
        if (space == std::string::npos) {
            break;
        }
        // LENGTH counts the whole record, its own digits, the space and the newline included. For
        // "20 mtime=1700000000\n" the space is at 2, so the text after it has 20 - 3 - 1 = 16
        // characters.
        const std::size_t length = std::stoul(data.substr(at, space - at));
        const std::string record = data.substr(space + 1, length - (space + 1 - at) - 1);
        const std::size_t equals = record.find('=');
        // A length of zero would leave at standing still for ever.
        if (length == 0 || equals == std::string::npos) {
            break;
        }
        records[record.substr(0, equals)] = record.substr(equals + 1);
        at += length;
    }
    return records;
}

Archive readTarGz(const Bytes& compressed) {
    Archive archive;
    if (compressed.size() < 10) {
        archive.error = "too short for gzip";
        return archive;
    }
    archive.containerTimes.push_back(little(compressed, 4, 4));
    Bytes tar;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        archive.error = "zlib would not start";
        return archive;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char buffer[65536];
    int rc = Z_OK;
    // Each round offers an empty buffer and keeps the part that was filled. Input that is cut off
    // ends in Z_BUF_ERROR once no progress is possible, so the loop stops and the check below
    // reports it.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        tar.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        archive.error = "the gzip stream does not end well";
        return archive;
    }

    // Records of an 'x' header wait here for the entry that follows it and are cleared once that
    // has used them.
    std::map<std::string, std::string> pax;
    for (std::size_t at = 0; at + 512 <= tar.size();) {
        const char* h = tar.data() + at;
        if (h[0] == '\0') {
            break; // the end blocks
        }
        const long long size = octal(h + 124, 12);
        const char type = h[156];
        const Bytes data = tar.substr(at + 512, static_cast<std::size_t>(size));
        // Contents are padded to whole blocks: 513 bytes take 1024, 512 take 512 and none take
        // none.
        at += 512 + (static_cast<std::size_t>(size) + 511) / 512 * 512;
        if (type == 'x') {
            pax = paxRecords(data);
            continue;
        }
        ArchiveEntry entry;
        const std::string prefix = text(h + 345, 155);
        entry.name = (prefix.empty() ? "" : prefix + "/") + text(h, 100);
        entry.regularFile = type == '0' || type == '\0';
        entry.directory = type == '5';
        entry.mode = static_cast<unsigned>(octal(h + 100, 8)) & 07777;
        entry.uid = octal(h + 108, 8);
        entry.gid = octal(h + 116, 8);
        entry.uname = text(h + 265, 32);
        entry.gname = text(h + 297, 32);
        entry.times.push_back(octal(h + 136, 12));
        // These come beside the header's own mtime, not in its place, so a test sees both. stoll
        // stops at a decimal point and so drops fractions of a second.
        for (const char* key : {"mtime", "atime", "ctime"}) {
            if (const auto found = pax.find(key); found != pax.end()) {
                entry.times.push_back(std::stoll(found->second));
            }
        }
        if (const auto found = pax.find("path"); found != pax.end()) {
            entry.name = found->second;
        }
        pax.clear();
        archive.entries.push_back(entry);
    }
    return archive;
}
#endif

} // namespace

Archive readArchive(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        Archive archive;
        archive.error = "cannot read " + path;
        return archive;
    }
    if (endsWith(path, ".zip")) {
        return readZip(bytes);
    }
#if defined(PANEL_HAVE_ZLIB)
    if (endsWith(path, ".tar.gz")) {
        return readTarGz(bytes);
    }
#endif
    // A .tar.gz also ends up here when the build lacks zlib.
    Archive archive;
    archive.error = "this build reads no archive of the kind of " + path;
    return archive;
}
