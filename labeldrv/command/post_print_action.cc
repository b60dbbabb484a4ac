/*
 * Decides, batch by batch, how many labels print before a cut and which closing commands follow.
 * Initialize runs once first. For each batch the caller runs CalcCountForThisIteration, which sets
 * cut_pending_, then UpdateCounter, then the Make*Cmd builders, which read cut_pending_. The
 * builders append parameters to a command in the shared table and return it for the caller to
 * Output. The cutter adds a periodic-cut countdown; the peeler only maps its own action codes to
 * letters.
 */
#include "labeldrv/command/post_print_action.h"

#include <algorithm>

namespace labeldrv {

CPostPrintAction::CPostPrintAction(int buzzer_code,
                                   int pause_code,
                                   int action_code)
    : buzzer_code_(buzzer_code),
      pause_code_(pause_code),
      action_code_(action_code) {}

// The base class puts the whole count in one batch and never flags a cut.
bool CPostPrintAction::CalcCountForThisIteration(unsigned count,
                                                 bool last,
                                                 unsigned* out_count) {
  (void)last;
  *out_count = count;
  return true;
}

CCmd* CPostPrintAction::MakePostPrintActionCmd(CommandTable* commands,
                                               bool last) {
  (void)commands;
  (void)last;
  return nullptr;
}

// Collate-end pauses only the batch flagged last and after-cut pauses when a cut is pending; other
// codes, the last-page event included, never pause here. Four copies with a pause give
// "^PQ4,4,0,N", and without one "^PQ4,0,0,Y".
CCmd* CPostPrintAction::MakePauseCmd(CommandTable* commands,
                                     bool last,
                                     unsigned count) {
  bool pause;
  switch (pause_code_) {
    case kEventCollateEnd:
      pause = last;
      break;
    case kEventAfterCut:
      pause = cut_pending_;
      break;
    default:
      pause = false;
      break;
  }
  CCmd& command = (*commands)[kCmdPrintQuantity];
  command.AddUnsigned(count).AddChar(',').AddUnsigned(pause ? count : 0);
  command.AddText(",0,").AddChar(pause ? 'N' : 'Y');
  return &command;
}

// The buzzer letter follows the same event rules as the pause: 'L' when due, 'N' otherwise.
CCmd* CPostPrintAction::MakeBeepCmd(CommandTable* commands, bool last) {
  bool sound;
  switch (buzzer_code_) {
    case kEventCollateEnd:
      sound = last;
      break;
    case kEventAfterCut:
      sound = cut_pending_;
      break;
    default:
      sound = false;
      break;
  }
  CCmd& command = (*commands)[kCmdBuzzer];
  command.AddChar(sound ? 'L' : 'N');
  return &command;
}

CPostPrintActionForAutoCutter::CPostPrintActionForAutoCutter(int buzzer_code,
                                                             int pause_code,
                                                             int action_code,
                                                             int cut_interval)
    : CPostPrintAction(buzzer_code, pause_code, action_code),
      cut_interval_(cut_interval) {}

int CPostPrintActionForAutoCutter::PeriodicInterval() const {
  // An interval of 0 or below means no periodic cut; counting down from it
  // would never end.
  return action_code_ == 2 && cut_interval_ > 0 ? cut_interval_ : 0;
}

void CPostPrintActionForAutoCutter::Initialize() {
  int interval = PeriodicInterval();
  // -1 marks that no periodic cut is scheduled, both for action codes other than 2 and for
  // intervals of 0 or below.
  countdown_ = interval ? interval : -1;
}

// Action 1 cuts only on the last batch. Action 2 ends the batch where the countdown runs out and
// flags a cut there; otherwise it cuts only if the batch is last. With 7 due and a countdown of 3,
// the batch holds 3 and a cut is pending.
bool CPostPrintActionForAutoCutter::CalcCountForThisIteration(
    unsigned count,
    bool last,
    unsigned* out_count) {
  cut_pending_ = false;
  *out_count = count;
  switch (action_code_) {
    case 1:
      cut_pending_ = last;
      break;
    case 2:
      if (countdown_ > 0 && count >= static_cast<unsigned>(countdown_)) {
        *out_count = static_cast<unsigned>(countdown_);
        cut_pending_ = true;
      } else {
        cut_pending_ = last;
      }
      break;
    default:
      break;
  }
  return true;
}

// Counting 5 printed against a countdown of 3, the loop uses up 3 and reloads 3; then 2 < 3 leaves
// the countdown at 1.
void CPostPrintActionForAutoCutter::UpdateCounter(unsigned printed) {
  if (countdown_ <= 0)
    return;  // no periodic cut scheduled
  while (printed > 0 && countdown_ > 0) {
    unsigned step = std::min(printed, static_cast<unsigned>(countdown_));
    if (printed < static_cast<unsigned>(countdown_)) {
      countdown_ -= static_cast<int>(printed);
      return;
    }
    printed -= step;
    int interval = PeriodicInterval();
    countdown_ = interval ? interval : -1;
  }
}

// Nothing is sent for the last batch or for the printer's own setting. Codes 1 and 2 give 'C' when
// a cut is pending and 'T' otherwise; peeler codes get none.
CCmd* CPostPrintActionForAutoCutter::MakePostPrintActionCmd(
    CommandTable* commands,
    bool last) {
  if (last || action_code_ == kActionPrinterSetting)
    return nullptr;
  char letter;
  switch (action_code_) {
    case 1:
    case 2:
      letter = cut_pending_ ? 'C' : 'T';
      break;
    case 3:
    case 5:
      letter = 'T';
      break;
    case 4:
      letter = 'P';
      break;
    case 6:
      letter = 'R';
      break;
    default:
      return nullptr;  // no letter for this code on a cutter
  }
  CCmd& command = (*commands)[kCmdPostPrintAction];
  command.AddChar(letter);
  return &command;
}

// Only codes 7, 8 and 9 map to letters here; cutter codes send no action command.
CCmd* CPostPrintActionForPeeler::MakePostPrintActionCmd(CommandTable* commands,
                                                        bool last) {
  if (last || action_code_ == kActionPrinterSetting)
    return nullptr;
  char letter;
  switch (action_code_) {
    case 7:
      letter = 'A';
      break;
    case 8:
      letter = 'P';
      break;
    case 9:
      letter = 'R';
      break;
    default:
      return nullptr;  // the peeler has no letter for the cutter's codes
  }
  CCmd& command = (*commands)[kCmdPostPrintAction];
  command.AddChar(letter);
  return &command;
}

// The concrete object is released into a base-class pointer. Kinds other than 1, 2 and 3 give
// null, so CLabelPrinterModel::Create fails for them.
HostPtr<CPostPrintAction> CreatePostPrintAction(int finishing_kind,
                                                int buzzer_code,
                                                int pause_code,
                                                int action_code,
                                                int cut_interval) {
  switch (finishing_kind) {
    case 1:
    case 3: {
      auto action = HostNew<CPostPrintActionForAutoCutter>(
          buzzer_code, pause_code, action_code, cut_interval);
      return HostPtr<CPostPrintAction>(action.release());
    }
    case 2: {
      auto action = HostNew<CPostPrintActionForPeeler>(buzzer_code, pause_code,
                                                       action_code);
      return HostPtr<CPostPrintAction>(action.release());
    }
    default:
      return nullptr;
  }
}

}  // namespace labeldrv
