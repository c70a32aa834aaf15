#pragma once
// A rollback journal made as an attacker would hand it over beside an archive: hot (SQLite would
// play it back on the next read-write open) and naming another file as its super-journal, which
// SQLite deletes after the playback. It holds no pages and the archive's own size, so a playback
// leaves the archive itself as it was: only the named file would be gone.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace quendra::test {

inline void PutBigEndian(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// Writes Archive + "-journal"; SuperJournal is written into it as given (absolute or relative).
inline bool WriteHostileJournal(const QString& Archive, const QByteArray& SuperJournal)
{
    QFile archive(Archive);
    if (!archive.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = archive.read(100);
    if (header.size() < 100)
        return false;
    std::uint32_t pageSize = (std::uint8_t(header[16]) << 8) | std::uint8_t(header[17]);
    if (pageSize == 1)
        pageSize = 65536;
    const auto pages = std::uint32_t(archive.size() / pageSize);

    constexpr std::uint32_t kSector = 512;
    static const char kMagic[8] = {char(0xd9), char(0xd5), char(0x05), char(0xf9),
                                   char(0x20), char(0xa1), char(0x63), char(0xd7)};
    QByteArray journal(kMagic, 8);
    PutBigEndian(journal, 0);      // no page records
    PutBigEndian(journal, 0x5eed); // checksum seed
    PutBigEndian(journal, pages);  // the archive's size before the "transaction"
    PutBigEndian(journal, kSector);
    PutBigEndian(journal, pageSize);
    journal.append(QByteArray(int(kSector) - journal.size(), '\0'));
    // The super-journal record: the lock page's number, the name, its length, its checksum.
    PutBigEndian(journal, 1073741824 / pageSize + 1);
    journal.append(SuperJournal);
    std::uint32_t sum = 0;
    for (const char c : SuperJournal)
        sum += std::uint32_t(std::int32_t(c)); // SQLite adds the name's bytes as signed chars
    PutBigEndian(journal, std::uint32_t(SuperJournal.size()));
    PutBigEndian(journal, sum);
    journal.append(kMagic, 8);

    QFile file(Archive + QStringLiteral("-journal"));
    return file.open(QIODevice::WriteOnly) && file.write(journal) == journal.size();
}

} // namespace quendra::test
