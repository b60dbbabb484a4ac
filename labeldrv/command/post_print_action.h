// Decides, batch by batch, how many labels print before a cut is due and
// which closing commands (action, quantity-and-pause, buzzer) follow.
#ifndef LABELDRV_COMMAND_POST_PRINT_ACTION_H_
#define LABELDRV_COMMAND_POST_PRINT_ACTION_H_

#include "labeldrv/command/command_table.h"
#include "labeldrv/host_memory.h"

namespace labeldrv {

// Event codes shared by the buzzer and the pause.
enum EventCode {
  kEventNone = 0,
  kEventAfterCut = 1,
  kEventCollateEnd = 2,
  kEventLastPage = 3,
};

inline constexpr int kActionPrinterSetting = 9999;

class CPostPrintAction {
 public:
  CPostPrintAction(int buzzer_code, int pause_code, int action_code);
  virtual ~CPostPrintAction() = default;

  virtual void Initialize() {}
  // Labels of the `count` still due that this batch may hold.
  virtual bool CalcCountForThisIteration(unsigned count,
                                         bool last,
                                         unsigned* out_count);
  virtual void UpdateCounter(unsigned printed) { (void)printed; }
  // The "^S(CMP,M," command with its letter, or null for none.
  virtual CCmd* MakePostPrintActionCmd(CommandTable* commands, bool last);

  CCmd* MakePauseCmd(CommandTable* commands, bool last, unsigned count);
  CCmd* MakeBeepCmd(CommandTable* commands, bool last);

  bool cut_pending() const { return cut_pending_; }

 protected:
  int buzzer_code_;
  int pause_code_;
  int action_code_;
  bool cut_pending_ = false;
};

class CPostPrintActionForAutoCutter : public CPostPrintAction {
 public:
  CPostPrintActionForAutoCutter(int buzzer_code,
                                int pause_code,
                                int action_code,
                                int cut_interval);

  void Initialize() override;
  void ResetCutCounter() { Initialize(); }
  bool CalcCountForThisIteration(unsigned count,
                                 bool last,
                                 unsigned* out_count) override;
  void UpdateCounter(unsigned printed) override;
  CCmd* MakePostPrintActionCmd(CommandTable* commands, bool last) override;

  int countdown() const { return countdown_; }

 private:
  // Interval of the periodic cut, or 0 when none is scheduled.
  int PeriodicInterval() const;

  int cut_interval_;
  int countdown_ = -1;  // -1: no periodic cut scheduled
};

class CPostPrintActionForPeeler : public CPostPrintAction {
 public:
  using CPostPrintAction::CPostPrintAction;
  CCmd* MakePostPrintActionCmd(CommandTable* commands, bool last) override;
};

// The action object for a finishing kind (1 or 3 cutter, 2 peeler); null for
// other kinds or when out of memory.
HostPtr<CPostPrintAction> CreatePostPrintAction(int finishing_kind,
                                                int buzzer_code,
                                                int pause_code,
                                                int action_code,
                                                int cut_interval);

}  // namespace labeldrv

#endif  // LABELDRV_COMMAND_POST_PRINT_ACTION_H_
