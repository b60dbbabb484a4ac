/*
 * Tests the post-print action classes through CLabelPrinterModel the way a job loop drives them,
 * comparing each batch's closing commands as text. Also checks image names, fixed command bytes
 * and the job-end commands. Each batch is recorded as "count:commands", so a change to batch
 * splitting or to any letter shows in the expected strings.
 */
#include "labeldrv/command/post_print_action.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/byte_chain.h"
#include "labeldrv/command/label_printer_model.h"

namespace labeldrv {
namespace {

// Joins every segment of the chain into one string for comparison.
std::string Text(const ByteChain& chain) {
  std::string text;
  chain.ForEachSegment([&](const uint8_t* bytes, size_t length) {
    text.append(reinterpret_cast<const char*>(bytes), length);
  });
  return text;
}

lbdrPrinterRecord Record(int kind,
                         int action,
                         int buzzer,
                         int pause,
                         int interval) {
  // Value-initialized, so every field the test does not set is zero.
  lbdrPrinterRecord record{};
  record.finishing_kind = kind;
  record.action_code = action;
  record.buzzer_code = buzzer;
  record.pause_code = pause;
  record.cut_interval = interval;
  return record;
}

// The closing commands of successive batches of `copies` labels of one page.
std::vector<std::string> Batches(const lbdrPrinterRecord& record,
                                 unsigned copies,
                                 bool last_page) {
  auto model = CLabelPrinterModel::Create(&record);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from functions that
  // return void.
  EXPECT_TRUE(model);
  if (!model)
    return {};
  // Loads the countdown before the first batch; without this, a cutter keeps its initial -1 and
  // schedules no periodic cut.
  model->post_print_action()->Initialize();
  std::vector<std::string> batches;
  while (copies > 0) {
    unsigned count = 0;
    model->post_print_action()->CalcCountForThisIteration(copies, last_page,
                                                          &count);
    ByteChain out;
    // The batch counts as last only on the last page, and only when it takes all the copies still
    // due.
    model->CmdFormatActionAfterPrint(&out, count, last_page && count == copies);
    batches.push_back(std::to_string(count) + ":" + Text(out));
    // Copies drop by each batch's count until none remain.
    copies -= count;
  }
  return batches;
}

TEST(PostPrintActionTest, PeriodicCutEveryThreeOfSeven) {
  // Interval 3 over 7 copies: the batches of 3 and 3 cut on the countdown, and the final 1 cuts
  // only because it ends the last page, so off the last page it ends with 'T'.
  lbdrPrinterRecord record = Record(1, 2, 0, 0, 3);
  EXPECT_EQ(Batches(record, 7, true),
            (std::vector<std::string>{"3:^S(CMP,M,C^PQ3,0,0,Y^S(CUB,S,N",
                                      "3:^S(CMP,M,C^PQ3,0,0,Y^S(CUB,S,N",
                                      "1:^S(CMP,M,C^PQ1,0,0,Y^S(CUB,S,N"}));
  EXPECT_EQ(Batches(record, 7, false).back(),
            "1:^S(CMP,M,T^PQ1,0,0,Y^S(CUB,S,N");
}

TEST(PostPrintActionTest, CutIntervalWithoutPeriodicCutEnds) {
  // Intervals of 0 and -1 mean no periodic cut; neither divides nor counts
  // down forever.
  for (int interval : {0, -1}) {
    SCOPED_TRACE(interval);
    // With no periodic cut, all 5 copies form one batch, and the countdown stays at -1 however
    // many labels print.
    lbdrPrinterRecord record = Record(1, 2, 0, 0, interval);
    EXPECT_EQ(Batches(record, 5, false),
              (std::vector<std::string>{"5:^S(CMP,M,T^PQ5,0,0,Y^S(CUB,S,N"}));
    CPostPrintActionForAutoCutter action(0, 0, 2, interval);
    action.Initialize();
    action.UpdateCounter(1000);
    EXPECT_EQ(action.countdown(), -1);
  }
}

TEST(PostPrintActionTest, UpdateCounterWrapsTheCountdown) {
  CPostPrintActionForAutoCutter action(0, 0, 2, 3);
  action.Initialize();
  EXPECT_EQ(action.countdown(), 3);
  // Printing 5 against a countdown of 3 reloads it once and leaves 1; printing 0 changes nothing.
  action.UpdateCounter(5);
  EXPECT_EQ(action.countdown(), 1);
  action.UpdateCounter(0);
  EXPECT_EQ(action.countdown(), 1);
}

TEST(PostPrintActionTest, ClosingCommandsByCode) {
  struct Case {
    int kind, action, buzzer, pause;
    unsigned copies;
    bool last_page;
    std::string expected;  // closing commands of the only batch
  };
  // Every case passes interval 1; it matters only for action 2, which no case uses.
  const Case cases[] = {
      // Pause at collate end pauses only the batch flagged last.
      {1, 1, 0, kEventCollateEnd, 2, true, "2:^S(CMP,M,C^PQ2,2,0,N^S(CUB,S,N"},
      {1, 1, 0, kEventCollateEnd, 2, false, "2:^S(CMP,M,T^PQ2,0,0,Y^S(CUB,S,N"},
      // Pause at the last page is left to the job end.
      {1, 1, 0, kEventLastPage, 2, true, "2:^S(CMP,M,C^PQ2,0,0,Y^S(CUB,S,N"},
      {1, 1, kEventAfterCut, kEventAfterCut, 1, true,
       "1:^S(CMP,M,C^PQ1,1,0,N^S(CUB,S,L"},
      {1, 1, kEventCollateEnd, 0, 1, true, "1:^S(CMP,M,C^PQ1,0,0,Y^S(CUB,S,L"},
      // The printer's own setting: no action, still quantity and buzzer.
      {1, kActionPrinterSetting, 0, 0, 1, true, "1:^PQ1,0,0,Y^S(CUB,S,N"},
      {1, 3, 0, 0, 1, true, "1:^S(CMP,M,T^PQ1,0,0,Y^S(CUB,S,N"},
      {1, 4, 0, 0, 1, true, "1:^S(CMP,M,P^PQ1,0,0,Y^S(CUB,S,N"},
      {1, 5, 0, 0, 1, true, "1:^S(CMP,M,T^PQ1,0,0,Y^S(CUB,S,N"},
      {1, 6, 0, 0, 1, true, "1:^S(CMP,M,R^PQ1,0,0,Y^S(CUB,S,N"},
      {2, 7, 0, 0, 1, true, "1:^S(CMP,M,A^PQ1,0,0,Y^S(CUB,S,N"},
      {2, 8, 0, 0, 1, true, "1:^S(CMP,M,P^PQ1,0,0,Y^S(CUB,S,N"},
      {2, 9, 0, 0, 1, true, "1:^S(CMP,M,R^PQ1,0,0,Y^S(CUB,S,N"},
      {2, 1, 0, 0, 1, true, "1:^PQ1,0,0,Y^S(CUB,S,N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    lbdrPrinterRecord record = Record(c.kind, c.action, c.buzzer, c.pause, 1);
    // Every case prints a single batch, so one string is expected; the last case shows a peeler
    // ignoring cutter code 1.
    EXPECT_EQ(Batches(record, c.copies, c.last_page),
              std::vector<std::string>{c.expected});
  }
}

TEST(PostPrintActionTest, UnknownFinishingKindHasNoAction) {
  lbdrPrinterRecord record = Record(4, 1, 0, 0, 1);
  // Kind 4 gets no action object, so model creation fails.
  EXPECT_FALSE(CLabelPrinterModel::Create(&record));
}

TEST(LabelPrinterModelTest, CommandBytes) {
  lbdrPrinterRecord record = Record(1, 1, 0, 0, 1);
  auto model = CLabelPrinterModel::Create(&record);
  ASSERT_TRUE(model);
  CGraphicData graphic;
  ByteChain out;
  // The fresh graphic has no name, so the load field fails; the first generated name is DRV00000
  // because the counter starts at 0.
  EXPECT_FALSE(model->CmdFormatImageLoadField(&out, graphic));
  model->MakePNGFilename(&graphic);
  EXPECT_STREQ(graphic.name(), "DRV00000");
  model->CmdFormatImageMoveField(&out, graphic, 10, 20);
  model->CmdFormatPageSize(&out, 1275, 2064);
  EXPECT_EQ(Text(out),
            "^FO10,20^IMR:DRV00000.PNG^FS^S(CLS,P,1275^S(CLS,L,2064");

  // Inert commands write nothing whatever they are given.
  CCmd& inert = model->commands()->at(35);
  // Entry 35 has an empty header, so output writes nothing for it.
  EXPECT_TRUE(inert.inert());
  ByteChain nothing;
  inert.AddInt(5).AddText("text").AddPair(1, 2).Output(&nothing);
  EXPECT_TRUE(nothing.empty());

  ByteChain table;
  const unsigned char spot[4] = {1, 2, 3, 4};
  model->CmdDLSpotcolor(&table, spot, sizeof(spot));
  // The table bytes follow the header unchanged.
  EXPECT_EQ(Text(table), std::string("~DYR:UCLFILE1.UCL,B,UCL,4,0,\1\2\3\4"));
}

TEST(LabelPrinterModelTest, ImageNamesInBaseThirtySix) {
  char name[9];
  FormatImageName(36, name);
  EXPECT_STREQ(name, "DRV00010");
  // The largest index prints all Z digits, and the next one wraps back to zero.
  FormatImageName(kFileNameCount - 1, name);
  EXPECT_STREQ(name, "DRVZZZZZ");
  FormatImageName(kFileNameCount, name);
  EXPECT_STREQ(name, "DRV00000");
}

TEST(LabelPrinterModelTest, EndJobActions) {
  struct Case {
    int action, buzzer, pause;
    const char* expected;
  };
  // Action 1 leaves after-cut events to each batch, so only the last-page pause is sent at job
  // end; action 5 with no events sends nothing.
  const Case cases[] = {
      {3, kEventAfterCut, kEventAfterCut, "^P(MCT^P(MBZ^PP"},
      {3, kEventLastPage, 0, "^P(MCT^P(MBZ"},
      {1, kEventAfterCut, kEventLastPage, "^PP"},
      {5, 0, 0, ""},
  };
  for (const Case& c : cases) {
    lbdrPrinterRecord record = Record(1, c.action, c.buzzer, c.pause, 1);
    auto model = CLabelPrinterModel::Create(&record);
    ASSERT_TRUE(model);
    ByteChain out;
    model->CmdFormatEndJob(&out);
    EXPECT_EQ(Text(out), c.expected);
  }
}

}  // namespace
}  // namespace labeldrv
