// The board's traffic as a trace: what the tracing layer writes reads back as the transfers that
// were made (failed and short ones too) and stays readable when its limit stops it; captures made
// by usbmon and USBPcap read as the same transfers, the board picked out by its ids; the reader
// refuses malformed files with a message; replay answers strictly or by command.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/pcapng_writer.h"
#include "device/trace_file.h"
#include "device/traced_hid_platform.h"
#include "sim/replay_hid_platform.h"
#include "sim/trace_reader.h"
#include "tests/support/scripted_hid_platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace usb_trace;
using Kind = TraceTransfer::Kind;

// Keeps the trace in a vector that belongs to the test. The traced platform owns the file object,
// so the test could not get at bytes stored inside it. A write here never fails, which leaves the
// size limit as the only thing that can stop a trace.
class MemoryTraceFile final : public TraceFile {
 public:
  explicit MemoryTraceFile(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }

 private:
  // Not owned: the vector has to outlive the file object.
  std::vector<std::uint8_t>& bytes_;
};

// Turns hex text into a full-size report; the bytes that the text does not give stay zero. The
// text must not give more bytes than a report holds.
FeatureReport Report(const std::string& hex) {
  FeatureReport report{};
  const std::vector<std::uint8_t> bytes = Bytes(hex);
  std::copy(bytes.begin(), bytes.end(), report.begin());
  return report;
}

// The length is given apart from the bytes, because the report has a fixed size whatever part of
// it was transferred.
TraceTransfer Transfer(Kind kind, const std::string& hex, std::size_t length, bool ok = true) {
  return {kind, Report(hex), length, ok};
}

void ExpectSameTransfers(const std::vector<TraceTransfer>& expected,
                         const std::vector<TraceTransfer>& got) {
  // Ends the comparison on different sizes, since the loop would otherwise index past the shorter
  // list.
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("transfer " + std::to_string(i + 1));
    EXPECT_EQ(expected[i].kind, got[i].kind);
    EXPECT_EQ(expected[i].ok, got[i].ok);
    EXPECT_EQ(expected[i].length, got[i].length);
    // Compares the whole buffer, beyond the length too: what follows a short transfer's bytes must
    // have come back as zeros.
    EXPECT_EQ(Hex(expected[i].report), Hex(got[i].report));
  }
}

const HidInterface kBoard{"/dev/hidraw7", kBoardVendorId, kBoardProductId, "S1", "pci-1"};
// Stands for any other HID device: its ids are not the board's, so it must not turn up in a trace.
const HidInterface kMouse{"/dev/hidraw2", 0x046D, 0xC077, "", ""};
// A name from a file of the field that would drive a terminal.
const HidInterface kHostileName{"/dev/hid\x1b[2J\xff", kBoardVendorId, kBoardProductId, "", ""};

// A traced scripted platform; the trace goes to bytes.
struct TracedScript {
  explicit TracedScript(std::uint64_t max_bytes = kMaxTraceFileBytes)
      : traced(script, std::make_unique<MemoryTraceFile>(bytes), max_bytes, "trace_test",
               [this](const std::string& why) { notices.push_back(why); }) {
    // The mouse comes first, so code that took the first interface for the board would fail.
    script.interfaces = {kMouse, kBoard};
  }
  // The order of these members matters: the script, the bytes and the notices are used by traced,
  // so they must be built before it and destroyed after it.
  ScriptedHidPlatform script;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> notices;
  TracedHidPlatform traced;
};

// The transfers of the record test, as the program makes them and as the trace must give them.
const std::vector<TraceTransfer> kRecorded{
    Transfer(Kind::Set, "00 55 01", kFeatureReportSize),
    Transfer(Kind::Get, "00 A5 0E 5A", kFeatureReportSize),
    Transfer(Kind::Set, "00 55 0C 03", kFeatureReportSize, false),  // stalled
    Transfer(Kind::Get, "00 A5 01 02 03", 5),                       // short
    Transfer(Kind::Get, "00", 1, false),                            // failed
};

// Makes the transfers of kRecorded, in that order, through the tracing layer. The script, the
// calls and kRecorded describe the same five transfers, so a change to one needs the same change
// in the other two. The expectations also show that the layer passes results on unchanged,
// failures and short lengths included.
void RunRecorded(TracedScript& t) {
  t.script.expect_set("00 55 01");
  t.script.expect_get("00 A5 0E 5A", kFeatureReportSize, 0);
  t.script.expect_set("00 55 0C 03", false);
  t.script.expect_get("00 A5 01 02 03", 5, 0);
  t.script.expect_get_failure();
  // The layer still hands on both interfaces; that only the board is traced must not change what
  // the program sees.
  ASSERT_EQ(t.traced.enumerate().size(), 2u);
  const THandle handle = t.traced.open(kBoard.path);
  FeatureReport report = Report("00 55 01");
  EXPECT_TRUE(t.traced.set_feature(handle, report));
  // Cleared before each read, so that bytes of the preceding request cannot pass for part of the
  // answer.
  report = Report("00");
  EXPECT_EQ(t.traced.get_feature(handle, report), static_cast<int>(kFeatureReportSize));
  report = Report("00 55 0C 03");
  EXPECT_FALSE(t.traced.set_feature(handle, report));
  report = Report("00");
  EXPECT_EQ(t.traced.get_feature(handle, report), 5);
  report = Report("00");
  EXPECT_EQ(t.traced.get_feature(handle, report), -1);
  t.traced.close(handle);
  // Shows that each call reached the platform below and none was answered by the layer itself.
  t.script.verify_all_used();
}

TEST(TraceRecord, TransfersReadBackAsMadeWithTheBoardsPlace) {
  TracedScript t;
  RunRecorded(t);
  const auto boards = ReadTrace(t.bytes);
  ASSERT_TRUE(boards) << boards.error().message;
  // One board out of two interfaces: the mouse was enumerated too and left no entry.
  ASSERT_EQ(boards.value().size(), 1u);
  const TraceBoard& board = boards.value()[0];
  EXPECT_EQ(board.path, kBoard.path);
  EXPECT_EQ(board.port, kBoard.port);
  EXPECT_EQ(board.serial, kBoard.serial);
  ExpectSameTransfers(kRecorded, board.transfers);
  EXPECT_TRUE(t.notices.empty());
}

TEST(TraceRead, NamesComeBackPrintable) {
  TracedScript t;
  t.script.interfaces = {kHostileName};
  (void)t.traced.enumerate();
  // Nothing was opened or transferred; the enumeration alone is enough for the board to appear in
  // the trace.
  const auto boards = ReadTrace(t.bytes);
  ASSERT_TRUE(boards) << boards.error().message;
  // The escape byte and the 0xFF each become a question mark. The printable "[2J" between them
  // stays, as it does nothing without the escape byte.
  EXPECT_EQ(boards.value()[0].path, "/dev/hid?[2J?");
}

TEST(TraceRecord, LimitStopsTracingOnceAndLeavesAReadablePrefix) {
  // Small enough to be reached within the first run: fewer than the five transfers of kRecorded
  // fit, as checked below.
  constexpr std::uint64_t kLimit = 1500;
  TracedScript t(kLimit);
  // The runs after the limit show that the notice is not repeated and that the program's transfers
  // go on working without a trace.
  for (int i = 0; i < 20; ++i)
    RunRecorded(t);
  EXPECT_TRUE(t.traced.stopped());
  ASSERT_EQ(t.notices.size(), 1u);
  EXPECT_NE(t.notices[0].find("limit of 1500 bytes"), std::string::npos);
  // The limit is not overstepped even by the last block, and the file must still parse, so it has
  // to end at a block boundary.
  EXPECT_LE(t.bytes.size(), kLimit);
  EXPECT_EQ(t.traced.bytes_written(), t.bytes.size());
  const auto boards = ReadTrace(t.bytes);
  ASSERT_TRUE(boards) << boards.error().message;
  const std::vector<TraceTransfer>& read = boards.value()[0].transfers;
  ASSERT_FALSE(read.empty());
  ASSERT_LT(read.size(), kRecorded.size());
  ExpectSameTransfers({kRecorded.begin(), kRecorded.begin() + static_cast<long>(read.size())},
                      read);
}

TEST(TraceRecord, PresenceArrivalAndRemovalAreCommentsInOrder) {
  TracedScript t;
  (void)t.traced.enumerate();
  // The board leaves the list here and returns in the next step; the layer learns of both by
  // comparing one enumeration with the next.
  t.script.interfaces = {kMouse};
  (void)t.traced.enumerate();
  t.script.interfaces = {kMouse, kBoard};
  (void)t.traced.enumerate();
  // Comments stand in the file as plain text, so the raw bytes can be searched without the reader.
  // A board that was there from the start is marked differently from one that arrives later, which
  // lets the order be checked.
  const std::string text(t.bytes.begin(), t.bytes.end());
  const std::size_t present = text.find(kTracePresentComment);
  const std::size_t removal = text.find(kTraceRemovalComment);
  const std::size_t arrival = text.find(kTraceArrivalComment);
  ASSERT_NE(present, std::string::npos);
  ASSERT_NE(removal, std::string::npos);
  ASSERT_NE(arrival, std::string::npos);
  EXPECT_LT(present, removal);
  EXPECT_LT(removal, arrival);
  // The mouse is no board: it is not traced.
  EXPECT_EQ(text.find(kMouse.path), std::string::npos);
}

// Captures as the tools write them, built from control transfers of several devices.
struct CaptureTransfer {
  std::uint8_t address;
  std::array<std::uint8_t, kSetupSize> setup;
  std::vector<std::uint8_t> data;  // OUT data, or the IN data of the completion
  bool ok = true;
};

// Builds the eight bytes of a USB setup packet: request type, request, then value, index and
// length with the low byte first. The value holds report id 0 in its low byte and the feature type
// in its high byte. The length is 64 because the id byte at the front of a report is not sent as
// data.
std::array<std::uint8_t, kSetupSize> SetupOf(const TraceTransfer& transfer) {
  const bool get = transfer.kind == Kind::Get;
  return {get ? kHidGetRequestType : kHidSetRequestType,
          get ? kGetReport : kSetReport,
          0,
          kFeatureReportType,
          0,
          0,
          64,
          0};
}

// A SET_REPORT carries its data out even when the device stalls it; a failed GET_REPORT none.
CaptureTransfer OfReport(std::uint8_t address, const TraceTransfer& transfer) {
  // The data starts after the id byte, so an end of 1 means no data at all. The short read of
  // length 5 gives 4 bytes, the failed read none, and the stalled write still its full data.
  const std::size_t end = transfer.kind == Kind::Set || transfer.ok ? transfer.length : 1;
  return {address,
          SetupOf(transfer),
          {transfer.report.begin() + 1, transfer.report.begin() + static_cast<long>(end)},
          transfer.ok};
}

// A host's standard request for the device descriptor and its 18-byte answer. This is where a
// capture names the vendor and product of an address; the fields not set here stay zero.
CaptureTransfer DeviceDescriptor(std::uint8_t address, std::uint16_t vid, std::uint16_t pid) {
  std::vector<std::uint8_t> descriptor(18, 0);
  descriptor[0] = 18;
  descriptor[1] = kDeviceDescriptorType;
  PutLe16(descriptor, kDescriptorVendorId, vid);
  PutLe16(descriptor, kDescriptorProductId, pid);
  return {address,
          {kStandardGetRequestType, kGetDescriptor, 0, kDeviceDescriptorType, 0, 0, 18, 0},
          descriptor};
}

// Linux usbmon, classic pcap, link type 189 (48-byte headers).
std::vector<std::uint8_t> UsbmonPcap(const std::vector<CaptureTransfer>& transfers) {
  // The classic pcap file header: magic number, version 2.4, snapshot length and link type. The
  // fields not set stay zero.
  std::vector<std::uint8_t> file(kPcapFileHeaderSize, 0);
  PutLe32(file, 0, kPcapMagicMicro);
  PutLe16(file, 4, 2);
  PutLe16(file, 6, 4);
  PutLe32(file, 16, kSnapLength);
  PutLe32(file, 20, kLinkUsbLinux);
  // The id that ties a submission to its completion: both packets of a transfer carry the same
  // one, and the next transfer gets a new one.
  std::uint64_t urb = 0x1000;
  for (const CaptureTransfer& t : transfers) {
    const bool in = (t.setup[0] & kDirectionIn) != 0;
    // Two packets for each transfer, the submission first and then the completion.
    for (const bool completion : {false, true}) {
      TraceBytes packet;
      // The setup packet goes only with the submission. Data goes with the packet that has it on
      // the bus side in question: for OUT, in and completion are both false at the submission; for
      // IN, both are true at the completion.
      AppendUsbmonPacket(packet,
                         {.urb = urb,
                          .type = completion ? kComplete : kSubmit,
                          .device_to_host = in,
                          .bus = 3,
                          .device = t.address,
                          .setup = completion ? nullptr : &t.setup,
                          .status = completion ? (t.ok ? 0 : kStatusStalled) : kStatusInProgress,
                          .length = 64,
                          .data = in == completion ? std::span<const std::uint8_t>(t.data)
                                                   : std::span<const std::uint8_t>{}});
      // The packet is built with the longer header; cutting out the bytes between the two header
      // sizes leaves the 48-byte form and the data behind it.
      packet.erase(packet.begin() + kUsbmonShortHeaderSize, packet.begin() + kUsbmonHeaderSize);
      std::vector<std::uint8_t> record(kPcapRecordHeaderSize, 0);
      // The captured length and, after it, the original length. They are equal, as no packet is
      // shortened; the timestamp stays zero.
      PutLe32(record, 8, static_cast<std::uint32_t>(packet.size()));
      PutLe32(record, 12, static_cast<std::uint32_t>(packet.size()));
      file.insert(file.end(), record.begin(), record.end());
      file.insert(file.end(), packet.begin(), packet.end());
    }
    ++urb;
  }
  return file;
}

// Windows USBPcap in pcapng, link type 249: a setup stage (setup packet and OUT data) and a
// complete stage (IN data).
std::vector<std::uint8_t> UsbPcapCapture(const std::vector<CaptureTransfer>& transfers) {
  TraceBytes file;
  AppendSectionHeader(file, "USBPcapCMD");
  // Has to come before the packets, which refer to it as interface 0.
  AppendInterfaceDescription(file, kLinkUsbPcap, "\\\\.\\USBPcap1", "");
  // Does the work of the urb id in the other format: it is shared by the two stages of one
  // transfer.
  std::uint64_t irp = 0xFFFF800000001000;
  for (const CaptureTransfer& t : transfers) {
    const bool in = (t.setup[0] & kDirectionIn) != 0;
    for (const bool completion : {false, true}) {
      std::vector<std::uint8_t> packet(kUsbPcapControlHeaderSize, 0);
      PutLe16(packet, kUsbPcapHeaderLength, kUsbPcapControlHeaderSize);
      PutLe64(packet, kUsbPcapIrpId, irp);
      // Only the completion of a failed transfer has a status other than zero; at the setup stage
      // the outcome is not known.
      PutLe32(packet, kUsbPcapStatus, completion && !t.ok ? 0xC0000004 : 0);
      packet[kUsbPcapInfo] = completion ? kUsbPcapCompletion : 0;
      PutLe16(packet, kUsbPcapBus, 1);
      PutLe16(packet, kUsbPcapDevice, t.address);
      packet[kUsbPcapEndpoint] = in ? kDirectionIn : 0;
      packet[kUsbPcapTransfer] = kControlTransfer;
      packet[kUsbPcapStage] = completion ? kStageComplete : kStageSetup;
      // The setup bytes come directly after the header, with any OUT data behind them, so this
      // insert must stay ahead of the next one.
      if (!completion)
        packet.insert(packet.end(), t.setup.begin(), t.setup.end());
      if (in == completion)
        packet.insert(packet.end(), t.data.begin(), t.data.end());
      // Filled in last, because it counts everything behind the header, setup bytes included. The
      // completion of the short read has 4.
      PutLe32(packet, kUsbPcapDataLength,
              static_cast<std::uint32_t>(packet.size() - kUsbPcapControlHeaderSize));
      AppendPacket(file, 0, 0, packet);
    }
    ++irp;
  }
  return file;
}

// The board at address 5 among a mouse at address 2 that answers feature reports too.
std::vector<CaptureTransfer> BoardAmongOthers(bool descriptors) {
  std::vector<CaptureTransfer> transfers;
  if (descriptors) {
    transfers.push_back(DeviceDescriptor(2, kMouse.vendor_id, kMouse.product_id));
    transfers.push_back(DeviceDescriptor(5, kBoardVendorId, kBoardProductId));
  }
  // The mouse answers a feature report as well, so that kind of traffic alone does not single out
  // the board.
  transfers.push_back(OfReport(2, Transfer(Kind::Get, "00 01 02", kFeatureReportSize)));
  for (const TraceTransfer& transfer : kRecorded)
    transfers.push_back(OfReport(5, transfer));
  return transfers;
}

// Both formats are built from the same transfers, so both must read back as kRecorded, without the
// mouse's report or the descriptor requests. The path is made of bus and address: the usbmon
// packets say bus 3, the USBPcap ones bus 1, and the board is at address 5 in both.
TEST(TraceRead, UsbmonAndUsbPcapCapturesGiveTheBoardsTransfers) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* path;
  } kCaptures[] = {
      {"usbmon pcap", UsbmonPcap(BoardAmongOthers(true)), "usb:3.5"},
      {"USBPcap pcapng", UsbPcapCapture(BoardAmongOthers(true)), "usb:1.5"},
  };
  for (const auto& capture : kCaptures) {
    SCOPED_TRACE(capture.name);
    const auto boards = ReadTrace(capture.file);
    ASSERT_TRUE(boards) << boards.error().message;
    ASSERT_EQ(boards.value().size(), 1u);
    EXPECT_EQ(boards.value()[0].path, capture.path);
    ExpectSameTransfers(kRecorded, boards.value()[0].transfers);
  }
}

TEST(TraceRead, WithoutDescriptorsOnlyALoneDeviceIsTakenForTheBoard) {
  // Two addresses carry feature reports and nothing tells their ids, so the reader refuses to
  // choose. The second half leaves only address 5, and there is nothing to choose between.
  const auto several = ReadTrace(UsbmonPcap(BoardAmongOthers(false)));
  ASSERT_FALSE(several);
  EXPECT_NE(several.error().message.find("several devices"), std::string::npos);
  std::vector<CaptureTransfer> alone;
  for (const TraceTransfer& transfer : kRecorded)
    alone.push_back(OfReport(5, transfer));
  const auto boards = ReadTrace(UsbPcapCapture(alone));
  ASSERT_TRUE(boards) << boards.error().message;
  ExpectSameTransfers(kRecorded, boards.value()[0].transfers);
}

TEST(TraceRead, MalformedFilesAreRefusedWithAMessage) {
  TracedScript t;
  RunRecorded(t);
  const std::vector<std::uint8_t> good = t.bytes;
  // Changes one byte of a copy. In the first block, bytes 4 to 7 hold its length, low byte first,
  // and byte 8 begins the byte-order mark. Writing 0xF0 at 5 thus claims at least 61,440 bytes,
  // while 0x20 at 4 makes the length differ from its copy at the end of the block.
  const auto changed = [&good](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  std::vector<std::uint8_t> pcap = UsbmonPcap(BoardAmongOthers(true));
  // Takes three bytes from the last record, whose header still promises the full length.
  pcap.resize(pcap.size() - 3);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } kCases[] = {
      {"empty", {}, "too short"},
      {"text", Bytes("68 65 6C 6C 6F 0A"), "neither pcapng nor pcap"},
      {"cut inside a block", {good.begin(), good.end() - 6}, "block"},
      {"block length past the end", changed(5, 0xF0), "does not fit"},
      {"block lengths differ", changed(4, 0x20), "block"},
      {"unknown byte order", changed(8, 0x00), "byte order"},
      {"pcap record past the end", pcap, "longer than the rest"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadTrace(c.bytes);
    ASSERT_FALSE(read);
    // Only a part of each message is compared, enough to tell that the file was refused for the
    // intended reason.
    EXPECT_NE(read.error().message.find(c.message), std::string::npos) << read.error().message;
  }
  // Any cut of a good trace is read or refused, never more.
  for (std::size_t size = 0; size < good.size(); ++size)
    (void)ReadTrace(std::span(good).first(size));
}

std::vector<TraceBoard> ReplayedBoard(std::vector<TraceTransfer> transfers) {
  return {TraceBoard{"replay:/board", "", "", std::move(transfers)}};
}

TEST(TraceReplay, StrictAnswersTheTraceAndNamesAChangedByte) {
  std::vector<std::string> notices;
  ReplayHidPlatform replay(ReplayedBoard(kRecorded), ReplayMode::Strict,
                           [&](const std::string& text) { notices.push_back(text); });
  const THandle handle = replay.open("replay:/board");
  FeatureReport report = Report("00 55 01");
  EXPECT_TRUE(replay.set_feature(handle, report));
  report = Report("00");
  EXPECT_EQ(replay.get_feature(handle, report), static_cast<int>(kFeatureReportSize));
  EXPECT_EQ(Hex(std::span(report).first(4)), "00 A5 0E 5A");
  // Five transfers were recorded and two have been answered.
  EXPECT_EQ(replay.transfers_left(), 3u);
  report = Report("00 55 0C 02");  // the trace has arg1 3
  // The false result alone proves little, since the third transfer of the trace failed as well.
  // The notice below shows that the request was found to differ.
  EXPECT_FALSE(replay.set_feature(handle, report));
  ASSERT_EQ(notices.size(), 1u);
  // Transfers are numbered from 1. The dump shows the row of 16 bytes that holds the difference,
  // and the marks stand under the fourth byte, 03 against 02.
  EXPECT_EQ(notices[0],
            "replay: replay:/board, transfer 3 (SET_REPORT): the request is not the trace's\n"
            "  0000 expected 00 55 0C 03 00 00 00 00 00 00 00 00 00 00 00 00\n"
            "       sent     00 55 0C 02 00 00 00 00 00 00 00 00 00 00 00 00\n"
            "                         ^^\n");
  // The trace cannot be followed further: everything after fails, without more notices.
  report = Report("00 55 0C 03");
  // The right request does not mend it: once the replay has departed from the trace, the position
  // in the trace is lost.
  EXPECT_FALSE(replay.set_feature(handle, report));
  EXPECT_EQ(replay.get_feature(handle, report), -1);
  EXPECT_TRUE(replay.departed());
  EXPECT_EQ(notices.size(), 1u);
}

TEST(TraceReplay, ByCommandAnswersAfterTheSameChangeOfTheBoard) {
  // The same read request occurs twice with different answers, 11 after outputs 0x01 and 22 after
  // 0x02. The request alone therefore cannot decide the answer; the last switch before it has to
  // count.
  const std::vector<TraceTransfer> trace{
      Transfer(Kind::Set, "00 55 08 01 00 00 00 01", kFeatureReportSize),  // outputs 0x01
      Transfer(Kind::Set, "00 55 09 02", kFeatureReportSize),
      Transfer(Kind::Get, "00 A5 11", kFeatureReportSize),
      Transfer(Kind::Set, "00 55 08 01 00 00 00 02", kFeatureReportSize),  // outputs 0x02
      Transfer(Kind::Set, "00 55 09 02", kFeatureReportSize),
      Transfer(Kind::Get, "00 A5 22", kFeatureReportSize),
  };
  // Without a callback for notices: the departure at the end of the test must work with nobody to
  // tell.
  ReplayHidPlatform replay(ReplayedBoard(trace), ReplayMode::ByCommand, nullptr);
  const THandle handle = replay.open("replay:/board");
  // The program switches the outputs the other way round and twice: each read is answered as
  // after its own switch.
  for (const char* mask : {"02", "01", "02"}) {
    SCOPED_TRACE(mask);
    FeatureReport report = Report(std::string("00 55 08 01 00 00 00 ") + mask);
    EXPECT_TRUE(replay.set_feature(handle, report));
    report = Report("00 55 09 02");
    EXPECT_TRUE(replay.set_feature(handle, report));
    report = Report("00");
    EXPECT_EQ(replay.get_feature(handle, report), static_cast<int>(kFeatureReportSize));
    // Byte 2 is the first after the id and A5. The mask is compared as a std::string because two
    // char pointers would compare by address. The third round asks for 22 again, so an answer is
    // not used up once given.
    EXPECT_EQ(Hex(std::span(report).subspan(2, 1)), mask == std::string("01") ? "11" : "22");
  }
  EXPECT_FALSE(replay.departed());
  // A command the trace never sends has no answer.
  FeatureReport report = Report("00 55 02");
  EXPECT_FALSE(replay.set_feature(handle, report));
  EXPECT_TRUE(replay.departed());
}

#ifndef _WIN32
TEST(TraceFileOpen, RefusesLinksAndFifosAndEmptiesARegularFile) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("trace_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / "target";
  { std::ofstream(target) << "earlier"; }
  std::filesystem::create_symlink(target, folder / "link");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  const auto link = OpenTraceFile(folder / "link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "it is a symbolic link");
  // A blocking open of a FIFO for writing waits until someone reads from it. Nobody does here, so
  // the refusal must come without that wait.
  const auto fifo = OpenTraceFile(folder / "fifo");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message, "it is not a regular file");
  // The seven bytes of "earlier" are still there: the refused link was not followed far enough to
  // empty its target.
  EXPECT_EQ(std::filesystem::file_size(target), 7u);

  auto opened = OpenTraceFile(target);
  ASSERT_TRUE(opened) << opened.error().message;
  // Opening is what empties the file, before anything is written.
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  const std::array<std::uint8_t, 3> bytes{1, 2, 3};
  EXPECT_TRUE(opened.value()->write(bytes));
  // Measured while the file is still open, so the bytes must reach it with the write and not wait
  // in a buffer until it is closed.
  EXPECT_EQ(std::filesystem::file_size(target), 3u);
  std::filesystem::remove_all(folder);
}
#endif

}  // namespace
