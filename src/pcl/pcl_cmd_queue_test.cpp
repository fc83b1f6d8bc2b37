// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/pcl_cmd_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl_test_support.h"

namespace {

using TQueueTest = TPCLTest;

// Reads the wire between calls to show when each command leaves: one step late, once its successor
// has settled the case of its last letter.
TEST_F(TQueueTest, WorkedExampleCombinesByPrefix) {
  {
    TPCL_Cmd_Queue q;
    q.sendCStringCMD("\x1b&l2A");
    q.sendCStringCMD("\x1b&l1H");
    q.sendCStringCMD("\x1b&l0M");
    EXPECT_EQ(Wire(), "\x1b&l2a1h") << "0M stays held";
    q.sendCStringCMD("\x1b*b5Y");
    EXPECT_EQ(Wire(), "\x1b&l2a1h0M");
    // Data goes out directly after its own command, so the group continues behind "d1d" with "2W"
    // and no new prefix.
    q.sendCStringCMD("\x1b*b3V", "d1d", 3);
    q.sendCStringCMD("\x1b*b2W", "D2", 2);
    EXPECT_EQ(Wire(), "\x1b&l2a1h0M\x1b*b5y3vd1d") << "2W and its data stay held";
    // A single character is below the length that can be grouped, so it pushes out the held
    // command and follows it immediately.
    q.sendCStringCMD("\f");
  }
  EXPECT_EQ(Printable(Wire()), Printable("\x1b&l2a1h0M\x1b*b5y3vd1d2WD2\f"));
}

// Each case: a script of operations, the bytes on the wire after the queue is destroyed.
struct Op {
  // Commands and blocks use bytes, and only commands use data; eInt16 uses value alone.
  enum Kind { eCmd, eBlock, eInt16 } kind;
  std::string bytes;
  std::string data;
  short value = 0;
};

Op Cmd(std::string c, std::string d = "") { return {Op::eCmd, std::move(c), std::move(d)}; }
Op Block(std::string b) { return {Op::eBlock, std::move(b), ""}; }
Op Int16(short v) { return {Op::eInt16, "", "", v}; }

TEST_F(TQueueTest, GroupBoundaries) {
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {"a block ends the group", {Cmd("\x1b&l0L"), Block("BLK"), Cmd("\x1b&l0E")}, "\x1b&l0LBLK\x1b&l0E"},
      {"a 16-bit value ends the group",
       {Cmd("\x1b&l0L"), Int16(0x12C), Cmd("\x1b&l0E")},
       std::string("\x1b&l0L\x01\x2C\x1b&l0E", 12)},
      {"negative 16-bit value, high byte first", {Int16(-2)}, "\xFF\xFE"},
      {"a two-character command is sent at once",
       {Cmd("\x1b*p0X"),
        Cmd("\x1b"
            "E"),
        Cmd("\x1b*p0Y")},
       "\x1b*p0X\x1b"
       "E\x1b*p0Y"},
      {"only the last of many keeps its capital",
       {Cmd("\x1b*b1V", "a"), Cmd("\x1b*b1V", "b"), Cmd("\x1b*b1V", "c"), Cmd("\x1b*b1W", "d")},
       "\x1b*b1va1vb1vc1Wd"},
      {"different prefixes do not combine",
       {Cmd("\x1b*p0X"), Cmd("\x1b*b0Y"), Cmd("\x1b&l0L")},
       "\x1b*p0X\x1b*b0Y\x1b&l0L"},
      {"block payload commands are never combined",
       {Block("\x1b*o5W12345"), Block("\x1b*o5W67890")},
       "\x1b*o5W12345\x1b*o5W67890"},
      {"nothing held sends nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fCapture.Sink().Clear();
    {
      // The queue lives in an inner scope so that its destructor sends the last held command
      // before the comparison.
      TPCL_Cmd_Queue q;
      for (const Op& op : c.ops) {
        switch (op.kind) {
          // The command is passed as a zero-terminated string, the data with an explicit length,
          // so data may contain zero bytes.
          case Op::eCmd: q.sendCStringCMD(op.bytes.c_str(), op.data.data(), static_cast<long>(op.data.size())); break;
          case Op::eBlock: q.sendBlock(op.bytes.data(), static_cast<long>(op.bytes.size())); break;
          case Op::eInt16: q.sendInt16(op.value); break;
        }
      }
    }
    EXPECT_EQ(Printable(Wire()), Printable(c.wire));
  }
}

TEST_F(TQueueTest, BuffersGrowAndKeepLargeBlocksIntact) {
  // Larger than the initial 512-byte data buffer, just as the 104-character command exceeds the
  // initial 64, so both buffers have to be replaced.
  std::string data(2000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string longCmd = "\x1b*b" + std::string(100, '1') + "W";
  // Fits in the buffer already enlarged for the first block, so this second send reuses it.
  std::string data2(600, 'x');
  {
    TPCL_Cmd_Queue q;
    q.sendCStringCMD(longCmd.c_str(), data.data(), static_cast<long>(data.size()));
    q.sendCStringCMD("\x1b*b600W", data2.data(), static_cast<long>(data2.size()));
  }
  std::string lowered = longCmd;
  // Both commands begin with "\e*b" and therefore combine: the first ends in lower case and the
  // second appears without its prefix.
  lowered.back() = 'w';
  EXPECT_EQ(Wire(), lowered + data + "600W" + data2);
}

TEST_F(TQueueTest, DestructionSendsTheHeldCommand) {
  {
    TPCL_Cmd_Queue q;
    q.sendCStringCMD("\x1b%-12345X");
    // The command is longer than two characters, so it is held, and with no later call only the
    // destructor can send it.
    EXPECT_EQ(Wire(), "");
  }
  EXPECT_EQ(Wire(), "\x1b%-12345X");
}

}  // namespace
