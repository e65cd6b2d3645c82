/*
 * Checks the change-file format using its own encoders and scanners. sample_file builds a header
 * followed by three encoded records and remembers where each record ends; the tests then cut, flip
 * or overwrite those bytes. scan_change_records returns the whole changes it found, a problem
 * sentence, and resume_at: the offset where a later scan of a longer file must start so nothing is
 * lost or repeated. read_change_file_header tells a header that is merely incomplete (success with
 * no value) from one to refuse (an error).
 */
#include "host/sync/change_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::Bytes;
using host::ByteView;
using host::ChangeFileFormat;

// A fixed id makes the encoded header reproducible, so the test can compare it with what is read
// back.
const host::ReplicaId replica{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes payload(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct SampleFile {
    Bytes bytes;
    // Absolute offsets from the start of the file, header included, so they can be compared
    // directly with cut and resume_at.
    std::vector<std::size_t> ends;  // where each record ends
    std::vector<Bytes> changes;
};

SampleFile sample_file() {
    SampleFile file;
    file.bytes = host::encode_change_file_header(replica);
    // Payloads of different lengths make the cuts fall on many positions inside and between
    // records.
    for (const char* text : {"first change", "second", "a third, somewhat longer change"}) {
        file.changes.push_back(payload(text));
        const Bytes record = host::encode_change_record(file.changes.back());
        file.bytes.insert(file.bytes.end(), record.begin(), record.end());
        file.ends.push_back(file.bytes.size());
    }
    return file;
}

// The scanned changes are views into the scanned buffer; owned copies let them be compared with
// the expected Bytes.
std::vector<Bytes> copies(const host::RecordScan& scan) {
    std::vector<Bytes> out;
    for (ByteView change : scan.changes) out.emplace_back(change.begin(), change.end());
    return out;
}

TEST(ChangeFile, EveryTornPrefixYieldsItsWholeRecordsAndResumesWithoutLossOrRepeat) {
    const SampleFile file = sample_file();
    // Every cut from a complete header up to the full file is tried. whole counts the records
    // ending at or before the cut. For example, a cut one byte short of ends[1] gives whole = 1
    // and resume_at = ends[0].
    for (std::size_t cut = ChangeFileFormat::header_bytes; cut <= file.bytes.size(); ++cut) {
        const ByteView torn = ByteView(file.bytes).first(cut);
        const host::RecordScan first = host::scan_change_records(torn, 0);
        std::size_t whole = 0;
        while (whole < file.ends.size() && file.ends[whole] <= cut) ++whole;
        ASSERT_EQ(first.changes.size(), whole) << "cut at " << cut;
        // A torn final record is not a problem; it is simply not returned yet.
        EXPECT_TRUE(first.problem.empty()) << first.problem;
        EXPECT_EQ(first.resume_at, whole == 0 ? ChangeFileFormat::header_bytes : file.ends[whole - 1]);

        // Rescanning the complete file from resume_at must give exactly the changes the torn scan
        // lacked and must reach the end.
        const host::RecordScan rest = host::scan_change_records(file.bytes, first.resume_at);
        std::vector<Bytes> all = copies(first);
        for (const Bytes& change : copies(rest)) all.push_back(change);
        EXPECT_EQ(all, file.changes) << "cut at " << cut;
        EXPECT_EQ(rest.resume_at, file.bytes.size());
    }
}

TEST(ChangeFile, AFlippedByteInAChangeSkipsOnlyThatRecordAndResumesAtIt) {
    SampleFile file = sample_file();
    const std::size_t second = file.ends[0];
    // The payload of the second record is "second", six bytes long, so byte 2 of it is inside that
    // change.
    file.bytes[second + ChangeFileFormat::record_header_bytes + 2] ^= 0x10;
    const host::RecordScan scan = host::scan_change_records(file.bytes, 0);
    EXPECT_EQ(copies(scan), (std::vector<Bytes>{file.changes[0], file.changes[2]}));
    // The damaged record is skipped and the third record is still returned, yet resume_at stays at
    // the damaged record.
    EXPECT_EQ(scan.resume_at, second);
    EXPECT_NE(scan.problem.find("1 record does not match its hash, the first at byte " + std::to_string(second)),
              std::string::npos)
        << scan.problem;
}

TEST(ChangeFile, ADamagedOrOversizedLengthStopsTheScanThere) {
    struct Case {
        const char* what;
        std::uint32_t length;
        std::uint32_t check;
    };
    const std::uint32_t too_long = ChangeFileFormat::max_record_bytes + 1;
    // Each case rewrites the second record's 8-byte head: a little-endian length, then a check
    // word the encoder sets to the complement of the length. In the first case the length no
    // longer matches its check; in the others the check matches, but the length is zero or above
    // max_record_bytes.
    for (const Case& c : {Case{"flipped length", 6 ^ 0x40, ~std::uint32_t{6}}, Case{"zero length", 0, ~0u},
                          Case{"over the bound", too_long, ~too_long}}) {
        SampleFile file = sample_file();
        const std::size_t second = file.ends[0];
        for (int i = 0; i < 4; ++i) {
            file.bytes[second + i] = static_cast<std::uint8_t>(c.length >> (8 * i));
            file.bytes[second + 4 + i] = static_cast<std::uint8_t>(c.check >> (8 * i));
        }
        const host::RecordScan scan = host::scan_change_records(file.bytes, 0);
        // Unlike a hash mismatch, no record after the damaged length is returned.
        EXPECT_EQ(copies(scan), std::vector<Bytes>{file.changes[0]}) << c.what;
        EXPECT_EQ(scan.resume_at, second) << c.what;
        EXPECT_EQ(scan.problem, "the record at byte " + std::to_string(second) + " is damaged") << c.what;
    }
}

TEST(ChangeFile, HeadersOfOtherFormatsVersionsAndDamageAreRefusedAndShortOnesWait) {
    const Bytes good = host::encode_change_file_header(replica);
    ASSERT_EQ(good.size(), ChangeFileFormat::header_bytes);
    auto read = host::read_change_file_header(good);
    ASSERT_TRUE(read.ok() && read->has_value());
    EXPECT_EQ(**read, replica);

    // Each of these cuts is shorter than a whole header, so the reader waits rather than refusing.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{12}, std::size_t{31}}) {
        auto partial = host::read_change_file_header(ByteView(good).first(cut));
        ASSERT_TRUE(partial.ok()) << cut;
        EXPECT_FALSE(partial->has_value()) << cut;
    }

    Bytes newer = good;
    // The version is reported from only the first 12 bytes, before the header is complete. Byte 8
    // holds the format number that appears in the message.
    newer[8] = 2;
    Bytes damaged = good;
    damaged[20] ^= 1;
    const Bytes foreign = payload("# notes about my servers\n");
    struct Case {
        Bytes bytes;
        std::string sentence;
    };
    for (const Case& c :
         {Case{Bytes(newer.begin(), newer.begin() + 12),
               "it was written by another version of this program (format 2)"},
          Case{damaged, "its header is damaged"}, Case{foreign, "it is not a change file of this program"}}) {
        auto refused = host::read_change_file_header(c.bytes);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), c.sentence);
    }
}

}  // namespace
