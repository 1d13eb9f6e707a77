/*
 * Tests the installer's ZIP reader on archives built in memory by BuildZip. ProcessZipView walks
 * an archive as a ZipWalk directs: whether to unpack or only measure, whether to skip program
 * files, and which names to keep out. It writes through a MemorySink and fills ZipTotals and an
 * error code. The tests cover stored and deflated entries behind a prefix, side-archive filtering,
 * refused crafted entries with their codes, cancelling from progress, measuring without writing,
 * the bounds of the end-record search, and every truncation and single flipped byte. Unpack checks
 * every path the sink saw against kTarget.
 */
#include "../../installer/core/zip_reader.h"

#include <gtest/gtest.h>

#include "../../installer/core/error_codes.h"
#include "../../installer/core/zip_end_record.h"
#include "memory_sink.h"
#include "zip_builder.h"

namespace packlaunch {
namespace {

using test::BuildZip;
using test::MemorySink;
using test::ZipItem;

const char kTarget[] = "C:\\Program Files\\Kestrowan";

// Result of one Unpack: what ProcessZipView returned, its error code, the totals it filled and the
// sink that received every folder, file and path.
struct UnpackRun {
  bool ok = false;
  uint32_t error = 0;
  ZipTotals totals;
  MemorySink sink;
};

// Unpacks a copy held in a block of exactly its size, so that a read past its end is caught by the
// sanitizers.
void Unpack(const std::vector<uint8_t>& zip, UnpackRun* run, bool side = false, uint32_t cluster = 0) {
  // The copy lives in a heap block exactly zip.size() long, so a sanitizer flags any read past the
  // end; an empty archive gets a one-byte block but is still passed with size 0.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[zip.size() ? zip.size() : 1]);
  std::copy(zip.begin(), zip.end(), exact.get());
  ZipWalk walk;
  walk.unpack = true;
  // side turns on skip_programs, the filtering used for a side archive; cluster is the cluster
  // size that ZipTotals::rounded is measured in.
  walk.skip_programs = side;
  walk.cluster_size = cluster;
  walk.target_folder = kTarget;
  walk.sink = &run->sink;
  run->ok = ProcessZipView(exact.get(), zip.size(), walk, &run->totals, &run->error);
  // Each path must be kTarget itself or start with kTarget plus a backslash; without the
  // backslash, a sibling folder whose name merely begins with the target's name would pass.
  for (const std::string& p : run->sink.paths)
    EXPECT_TRUE(p == kTarget || p.rfind(std::string(kTarget) + "\\", 0) == 0) << "outside the target: " << p;
}

// Full path the sink records for an entry; expectations use backslashes, because the reader turns
// the archive's forward slashes into them.
std::string Target(const char* name) { return std::string(kTarget) + "\\" + name; }

TEST(InstallerZipReader, UnpacksStoredAndDeflatedEntriesBehindAPrefix) {
  // 200000 bytes, mostly 'x' with a letter every seventh byte, so the deflated entry is not a
  // single run.
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
  // Each archive is checked once without and once with 100 leading bytes that the record offsets
  // do not count.
  for (size_t prefix : {size_t(0), size_t(100)}) {
    UnpackRun run;
    Unpack(BuildZip({{"readme.txt", "hello"}, {"bin/", ""}, {"bin/kesgui.exe", big, true},
                     {"empty.txt", "", true}}, prefix), &run, false, 4096);
    ASSERT_TRUE(run.ok) << run.error;
    // Three files, because the folder entry bin/ becomes a folder, not a file.
    EXPECT_EQ(run.sink.files.size(), 3u);
    EXPECT_EQ(run.sink.files[Target("readme.txt")].data, "hello");
    EXPECT_EQ(run.sink.files[Target("bin\\kesgui.exe")].data, big);
    EXPECT_EQ(run.sink.files[Target("readme.txt")].dos_date, 0x5A21);
    EXPECT_TRUE(run.sink.folders.count(Target("bin")));
    // raw adds uncompressed sizes: 5 for readme.txt, 200000 for kesgui.exe and 0 for empty.txt.
    EXPECT_EQ(run.totals.raw, 5u + big.size());
    // rounded takes each file up to whole 4096-byte clusters: 5 becomes 4096, 200000 becomes 49
    // clusters or 200704, and the empty file adds nothing.
    EXPECT_EQ(run.totals.rounded, 4096u + 200704u);
    // entries counts all four records, the folder included.
    EXPECT_EQ(run.totals.entries, 4u);
  }
}

TEST(InstallerZipReader, SideArchiveSkipsProgramFiles) {
  // Program extensions match whatever their case: a.EXE and k.Cmd are skipped like x.vbs.
  std::vector<uint8_t> zip = BuildZip({{"a.EXE", "MZ"}, {"readme.txt", "r"}, {"x.vbs", "v"}, {"k.Cmd", "c"}});
  UnpackRun side, own;
  Unpack(zip, &side, true);
  ASSERT_TRUE(side.ok);
  EXPECT_EQ(side.sink.files.size(), 1u);
  EXPECT_TRUE(side.sink.files.count(Target("readme.txt")));
  // Only readme.txt's one byte is counted; skipped entries add nothing to raw.
  EXPECT_EQ(side.totals.raw, 1u);
  Unpack(zip, &own, false);
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.sink.files.size(), 4u);
}

// A side archive beside a downloaded setup program plants nothing Windows runs or opens as code, and
// replaces no file of the installer's own payload (any case); its other files are installed.
TEST(InstallerZipReader, SideArchiveKeepsActiveContentAndThePayloadOut) {
  // Names of the installer's own payload; a side-archive entry matching one of them, in any case
  // and with either slash, is dropped.
  const std::vector<std::string> payload = {"kesgui.exe", "License.txt", "kesgui.url", "lang\\kstrwn_de.t32"};
  std::vector<uint8_t> zip = BuildZip({{"kesgui.chm", "help"},
                                       {"setup.hta", "<script>"},
                                       {"kesgui.url", "[InternetShortcut]\r\nURL=file:///C:/dl2/other.exe\r\n"},
                                       {"x.ps1", "p"},
                                       {"LICENSE.TXT", "replaced"},
                                       {"lang/KSTRWN_DE.T32", "module"},
                                       {"lang/", ""},
                                       {"notes.txt", "kept"}});
  UnpackRun side;
  // Built by hand rather than through Unpack because kept_names has to be set on the walk; the
  // exact-size block serves the sanitizers as in Unpack.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[zip.size()]);
  std::copy(zip.begin(), zip.end(), exact.get());
  ZipWalk walk;
  walk.unpack = true;
  walk.skip_programs = true;
  walk.kept_names = &payload;
  walk.target_folder = kTarget;
  walk.sink = &side.sink;
  ASSERT_TRUE(ProcessZipView(exact.get(), zip.size(), walk, &side.totals, &side.error)) << side.error;
  // Of eight records only notes.txt is written: chm, hta and ps1 are dropped as active content;
  // kesgui.url, LICENSE.TXT and lang/KSTRWN_DE.T32 are dropped as payload names; and lang/ is a
  // folder.
  EXPECT_EQ(side.sink.files.size(), 1u);
  EXPECT_TRUE(side.sink.files.count(Target("notes.txt")));
  EXPECT_EQ(side.totals.raw, 4u);
  EXPECT_EQ(side.totals.names, std::vector<std::string>{"notes.txt"});
  // Measured alike.
  walk.unpack = false;
  // A second pass with unpack off must count the same 4 bytes, so measuring and unpacking filter
  // alike.
  ASSERT_TRUE(ProcessZipView(exact.get(), zip.size(), walk, &side.totals, &side.error));
  EXPECT_EQ(side.totals.raw, 4u);

  // The installer's own payload holds whatever it holds, and names it.
  UnpackRun own;
  Unpack(zip, &own, false);
  ASSERT_TRUE(own.ok);
  // Without skip_programs all seven files are written; lang/ is the eighth record, a folder.
  EXPECT_EQ(own.sink.files.size(), 7u);
  EXPECT_EQ(own.totals.names.size(), 7u);
  EXPECT_EQ(own.totals.names[0], "kesgui.chm");
  // names keeps archive order and case with backslashes: index 5 is the sixth file,
  // lang/KSTRWN_DE.T32.
  EXPECT_EQ(own.totals.names[5], "lang\\KSTRWN_DE.T32");
}

TEST(InstallerZipReader, RefusesBadEntriesAndKeepsNothingOfThem) {
  // what labels the case in failure output; error is the code ProcessZipView must report.
  struct Case { const char* what; ZipItem item; uint32_t error; };
  ZipItem crc{"bad.txt", "data", false};
  crc.crc_delta = 1;
  ZipItem crc_deflated{"bad.txt", std::string(5000, 'q'), true};
  crc_deflated.crc_delta = 1;
  ZipItem renamed{"readme.txt", "MZ"};
  renamed.local_name = "evil.exe";
  // 10 MiB of zeros deflates to a small payload, while both headers claim only 1000 bytes.
  ZipItem bomb{"bomb.txt", std::string(10 << 20, '\0'), true};
  bomb.declared_size = 1000;
  // Three real bytes against a declared size of 10, so the data ends before the size is reached.
  ZipItem longer{"short.txt", "abc", true};
  longer.declared_size = 10;
  ZipItem method{"m.txt", "abc"};
  method.method = 12;
  // Flag value 8 (a data descriptor after the data) and flag value 1 (encryption) are both
  // expected to be refused as not supported.
  ZipItem descriptor{"d.txt", "abc"};
  descriptor.flags = 8;
  ZipItem encrypted{"e.txt", "abc"};
  encrypted.flags = 1;
  // The name cases cover parent steps with either slash, a drive, a stream colon, a device name
  // with an extension, three dots, and a local header naming another file than the central one;
  // 240 letters plus .txt is too long.
  const Case cases[] = {
      {"dotdot", {"..\\x.txt", "x"}, kErrorInvalidName},
      {"dotdot slash", {"../x.txt", "x"}, kErrorInvalidName},
      {"drive", {"C:\\x.txt", "x"}, kErrorInvalidName},
      {"stream", {"a.txt:s", "x"}, kErrorInvalidName},
      {"device", {"con.txt", "x"}, kErrorInvalidName},
      {"three dots", {".../x.txt", "x"}, kErrorInvalidName},
      {"local name differs", renamed, kErrorInvalidName},
      {"crc", crc, kErrorCrc},
      {"crc deflated", crc_deflated, kErrorCrc},
      {"bomb", bomb, kErrorInvalidData},
      {"size above data", longer, kErrorInvalidData},
      {"method", method, kErrorNotSupported},
      {"data descriptor", descriptor, kErrorNotSupported},
      {"encrypted", encrypted, kErrorNotSupported},
      {"long name", {std::string(240, 'n') + ".txt", "x"}, kErrorFilenameTooLong},
  };
  for (const Case& c : cases) {
    UnpackRun run;
    // The bad item sits between two good ones, so the test sees that the earlier file stays and
    // the later one is never reached.
    Unpack(BuildZip({{"first.txt", "1"}, c.item, {"after.txt", "2"}}), &run);
    EXPECT_FALSE(run.ok) << c.what;
    EXPECT_EQ(run.error, c.error) << c.what;
    // No file may be left open in the sink after a failure.
    EXPECT_FALSE(run.sink.open) << c.what;
    // Entries before the bad one stay; the bad one and those behind it are not there.
    EXPECT_LE(run.sink.files.size(), 1u) << c.what;
    for (const auto& entry : run.sink.files) EXPECT_EQ(entry.first, Target("first.txt")) << c.what;
    // A CRC or size mismatch shows up while data is being written, so the pending file must be
    // aborted exactly once.
    if (c.error == kErrorCrc || c.error == kErrorInvalidData) {
      EXPECT_EQ(run.sink.aborted, 1) << c.what;
    }
    if (c.item.declared_size >= 0)  // the bomb stopped at its declared size
      EXPECT_LE(run.sink.pending_data.size(), size_t(c.item.declared_size)) << c.what;
  }
}

TEST(InstallerZipReader, CancelFromProgressStops) {
  UnpackRun run;
  // The sink cancels at its first progress call; the reader must then report kErrorCancelled, keep
  // no file and abort the one it had begun.
  run.sink.stop_after_progress = 1;
  Unpack(BuildZip({{"a.txt", std::string(100000, 'a'), true}}), &run);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, kErrorCancelled);
  EXPECT_TRUE(run.sink.files.empty());
  EXPECT_EQ(run.sink.aborted, 1);
}

TEST(InstallerZipReader, MeasuringWritesNothing) {
  MemorySink sink;
  ZipWalk walk;
  // unpack is not set on this walk, and sink.paths staying empty shows that this pass wrote
  // nothing.
  walk.sink = &sink;
  walk.target_folder = kTarget;
  ZipTotals totals;
  uint32_t error = 0;
  std::vector<uint8_t> zip = BuildZip({{"a.txt", "abc"}, {"b.dll", "d"}});
  // b.dll is skipped as a program file, so raw is 3, the bytes of a.txt alone.
  walk.skip_programs = true;
  ASSERT_TRUE(ProcessZipView(zip.data(), zip.size(), walk, &totals, &error));
  EXPECT_EQ(totals.raw, 3u);
  EXPECT_TRUE(sink.paths.empty());
}

TEST(InstallerZipEndRecord, SearchStaysInsideTheView) {
  // A signature in the last 21 bytes has no room for its record: never read, never found.
  for (size_t tail = 4; tail < 22; ++tail) {
    // bytes only supplies the size; the search runs over exact, a zeroed block of 30 + tail bytes
    // with the signature at offset 30, leaving tail bytes from the signature to the end, fewer
    // than the 22 a record needs.
    std::vector<uint8_t> bytes(30 + tail, 0);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]());
    size_t pos = 30;
    exact[pos] = 0x50; exact[pos + 1] = 0x4B; exact[pos + 2] = 5; exact[pos + 3] = 6;
    EXPECT_FALSE(FindZipEndRecord(exact.get(), bytes.size()).has_value()) << tail;
  }
  std::vector<uint8_t> zip = BuildZip({{"a.txt", "abc"}});
  // Without a comment the record is the last 22 bytes.
  EXPECT_EQ(*FindZipEndRecord(zip.data(), zip.size()), zip.size() - 22);
  // A comment that runs past the end disqualifies a record; a later fitting one is found first.
  std::vector<uint8_t> with_comment = zip;
  // The last two bytes are the comment length; setting it to 5 claims five bytes that are not
  // there.
  with_comment[with_comment.size() - 2] = 5;
  EXPECT_FALSE(FindZipEndRecord(with_comment.data(), with_comment.size()).has_value());
  // After five bytes are appended the claimed comment fits, and the record is found at its old
  // offset.
  for (char c : std::string("hello")) with_comment.push_back(uint8_t(c));
  EXPECT_EQ(*FindZipEndRecord(with_comment.data(), with_comment.size()), zip.size() - 22);
  // A view of 21 bytes cannot hold a record at all.
  EXPECT_FALSE(FindZipEndRecord(zip.data(), 21).has_value());
  // An empty archive is just an end record at offset 0.
  std::vector<uint8_t> empty = BuildZip({});
  EXPECT_EQ(*FindZipEndRecord(empty.data(), empty.size()), 0u);
}

TEST(InstallerZipReader, EveryTruncationFailsCleanly) {
  // Three entries behind a 10-byte prefix: a deflated file, a folder and a file inside it.
  std::vector<uint8_t> zip = BuildZip({{"a.txt", std::string(3000, 'a'), true}, {"d/", ""}, {"d/b.txt", "bb"}}, 10);
  for (size_t cut = 0; cut < zip.size(); ++cut) {
    UnpackRun run;
    // Each cut keeps the first cut bytes; a shortened archive may fail or succeed in part, but
    // must never report success with both files written.
    Unpack(std::vector<uint8_t>(zip.begin(), zip.begin() + cut), &run);
    EXPECT_FALSE(run.ok && run.sink.files.size() == 2) << cut;
    EXPECT_FALSE(run.sink.open);
  }
  // Every single flipped byte: no crash, no path outside the target (checked in Unpack).
  for (size_t at = 0; at < zip.size(); ++at) {
    std::vector<uint8_t> bad = zip;
    // XOR with a nonzero mask always changes the byte, so each position is tried with a different
    // value.
    bad[at] ^= 0xA5;
    UnpackRun run;
    Unpack(bad, &run);
  }
}

}  // namespace
}  // namespace packlaunch
