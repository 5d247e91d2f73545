/*
 * Builds zip archives in memory with ZipArchive and reads them back with libzip, so the writer is
 * judged by an independent reader and not by its own idea of the format. The round-trip cases feed
 * generated text and noise through one parameterized test, which compares names, bytes and order
 * with what went in. Two further tests cover the ends of the input range: no entries at all, and
 * two entries sharing a name, which must be refused with a message in the current language.
 */
#include "serve/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "stimulus/error.h"
#include "tests/in_english.h"

namespace mlstim {
namespace {

// One entry as libzip reads it back from an archive: its name (taken as the
// archive's flags say, so a UTF-8 name not marked as such would read back
// as code page 437), its bytes (checked against their CRC on the way), and
// how it was stored.
struct ReadEntry {
    std::string name;
    std::string bytes;
    std::uint16_t method = 0;
    std::uint64_t compressedSize = 0;
};

std::vector<ReadEntry> ReadArchive(const std::string& archive)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from the archive string,
    // which therefore has to outlive the open zip.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    EXPECT_NE(source, nullptr);
    // ZIP_CHECKCONS makes opening fail when the central directory and the local headers disagree.
    // Only a successful open takes over the source, so the failure branch frees it, after the
    // message has been read from the error.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        ADD_FAILURE() << "libzip cannot open the archive: " << zip_error_strerror(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        return {};
    }
    zip_error_fini(&error);
    std::vector<ReadEntry> entries;
    for (zip_int64_t index = 0; index < zip_get_num_entries(zip, 0); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        EXPECT_EQ(zip_stat_index(zip, index, 0, &stat), 0);
        ReadEntry entry;
        entry.name = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
        entry.method = stat.comp_method;
        entry.compressedSize = stat.comp_size;
        // Sized before the read because zip_fread fills the buffer in place; an empty entry
        // expects 0 from both reads.
        entry.bytes.resize(stat.size);
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        EXPECT_NE(file, nullptr) << entry.name;
        if (file) {
            EXPECT_EQ(zip_fread(file, entry.bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size)) << entry.name;
            // A read past the end reaches the CRC check.
            char more;
            EXPECT_EQ(zip_fread(file, &more, 1), 0) << entry.name;
            zip_fclose(file);
        }
        entries.push_back(entry);
    }
    zip_close(zip);
    return entries;
}

// A session's ratings table as a researcher's folder holds it, the given
// number of rows long.
std::string Table(int rows)
{
    // The text starts with the UTF-8 byte order mark. Row 1 ends in 101,2,437: lengths cycle
    // through 100 to 189, responses through 1 to 7, and times stay below 1300. Zero rows leave the
    // header alone.
    std::string text = "\xEF\xBB\xBFparticipant,plan,trial,kind,main-length,comp-length,response,rt-ms\r\n";
    for (int row = 1; row <= rows; ++row)
        text += "P001,fin-angle.csv," + std::to_string(row) + ",inward,150," + std::to_string(100 + row % 90) +
                "," + std::to_string(row % 7 + 1) + "," + std::to_string(400 + row * 37 % 900) + "\r\n";
    return text;
}

// Bytes that deflate cannot shrink, with every byte value among them.
std::string Noise(std::size_t size)
{
    std::string bytes(size, '\0');
    // A fixed nonzero start gives the same bytes on every run; from zero, the shifts and xors
    // would yield zeros forever.
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The label also becomes the test's name suffix, so it must be unique and made of letters, digits
// or underscores.
struct ArchiveCase {
    const char* label;
    std::vector<ZipEntry> entries;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of dumping the
// entries.
void PrintTo(const ArchiveCase& archive, std::ostream* out)
{
    *out << archive.label;
}

class ZipArchiveRoundTrip : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(ZipArchiveRoundTrip, ReadsBackTheSameNamesAndBytesInOrderDeflated)
{
    const std::vector<ZipEntry>& entries = GetParam().entries;
    std::vector<ReadEntry> read = ReadArchive(ZipArchive(entries));
    ASSERT_EQ(read.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(read[i].name, entries[i].name);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
        EXPECT_TRUE(read[i].bytes == entries[i].bytes) << "the bytes differ";
        // Only long tables must shrink: 54 rows make over 2000 bytes and qualify, while 3 rows
        // stay near 200, where headers and short input leave deflate little to gain.
        if (entries[i].bytes.size() >= 1000 && entries[i].bytes.find("participant") != std::string::npos) {
            EXPECT_EQ(read[i].method, ZIP_CM_DEFLATE);
            EXPECT_LT(read[i].compressedSize, entries[i].bytes.size() / 3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ZipArchiveRoundTrip,
    ::testing::Values(
        ArchiveCase{"OneSession",
                    {{"P001.fin-angle.csv", Table(54)},
                     {"P001.fin-angle.journal.csv", "\xEF\xBB\xBFseq,event\r\n1,rating\r\n"},
                     {"P001.fin-angle.json", "{\"participant\":\"P001\",\"finished\":false}\n"}}},
        ArchiveCase{"EmptyFileAndBinaryBytes",
                    {{"empty.csv", ""}, {"nul.bin", std::string("a\0b\r\n\xFF", 6)}}},
        ArchiveCase{"NonAsciiNames",
                    {{"参加者01.錯視.csv", Table(3)},
                     {"Müller-Lyer/Ünïcode ファイル.json", "{}"},
                     {"😀.txt", "emoji"}}},
        // Larger than libzip's and zlib's buffers many times over: every
        // piece is carried over, and deflate gains on a text but is still
        // correct on noise.
        ArchiveCase{"LargeEntries", {{"P999.big.csv", Table(200000)}, {"noise.bin", Noise(3 << 20)}}},
        ArchiveCase{"ManyEntries",
                    [] {
                        std::vector<ZipEntry> entries;
                        // The row count runs from 0 to 4, and the number in the name keeps all 600
                        // names distinct.
                        for (int i = 1; i <= 600; ++i)
                            entries.push_back({"P" + std::to_string(1000 + i) + ".fin-angle.csv", Table(i % 5)});
                        return entries;
                    }()}),
    [](const ::testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.label); });

TEST(ZipArchive, NoEntriesGiveTheEmptyArchiveThatOpens)
{
    std::string archive = ZipArchive({});
    // A four-byte signature and 18 zero bytes form the 22-byte end record, with its counts, sizes
    // and comment length all zero.
    EXPECT_EQ(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(ReadArchive(archive).empty());
}

TEST(ZipArchive, RefusesTwoEntriesOfOneNameInTheUsersLanguage)
{
    std::vector<ZipEntry> entries = {{"P001.a.csv", "1"}, {"P001.a.csv", "2"}};
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        // Declared inside the loop so that the English setting ends with its pass; the Japanese
        // pass leaves it empty.
        std::optional<testing::InEnglish> inEnglish;
        if (english)
            inEnglish.emplace();
        try {
            ZipArchive(entries);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_NE(error.message().find(english ? "cannot make the zip file" : "zip ファイルを作れません"),
                      std::string::npos)
                << error.message();
            EXPECT_NE(error.message().find("P001.a.csv"), std::string::npos) << error.message();
        }
    }
}

} // namespace
} // namespace mlstim
