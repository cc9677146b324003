// The completion archive file as the game writes it, for tests that lay one
// on a card or compare the card's file with what it should hold: a header
// word, the count of records, then 14 bytes a record (the file name padded
// with NULs to 13 bytes, then the level's index), the words big-endian.
#ifndef QBX_TESTS_SUPPORT_ARCHIVE_BYTES_H
#define QBX_TESTS_SUPPORT_ARCHIVE_BYTES_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace support {

struct ArchiveRecord {
    std::string name;  // cut to 13 bytes
    int index;
    bool operator==(const ArchiveRecord& o) const { return name == o.name && index == o.index; }
    bool operator<(const ArchiveRecord& o) const {
        return name != o.name ? name < o.name : index < o.index;
    }
};

// How a failed comparison shows a record.
inline void PrintTo(const ArchiveRecord& r, std::ostream* os) { *os << r.name << "/" << r.index; }

inline void PutBigEndian(std::string* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

// count and header stand in for the words a well-formed file holds (the
// number of records, 0), to make a damaged file: a count of -1, or one
// larger than the records that follow.
inline std::string ArchiveBytes(const std::vector<ArchiveRecord>& records,
                                std::optional<int64_t> count = std::nullopt, uint32_t header = 0) {
    std::string out;
    PutBigEndian(&out, header);
    PutBigEndian(&out,
                 static_cast<uint32_t>(count ? *count : static_cast<int64_t>(records.size())));
    for (const ArchiveRecord& r : records) {
        std::string field = r.name.substr(0, 13);
        field.resize(13, '\0');
        out += field;
        out.push_back(static_cast<char>(r.index));
    }
    return out;
}

}  // namespace support

#endif
