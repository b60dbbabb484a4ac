// The 79 XLabel command headers, one reusable CCmd each, indexed as the
// printer model installs them.
#ifndef LABELDRV_COMMAND_COMMAND_TABLE_H_
#define LABELDRV_COMMAND_COMMAND_TABLE_H_

#include <stddef.h>

#include "labeldrv/command/ccmd.h"

namespace labeldrv {

enum CmdIndex : size_t {
  kCmdPrintQuantity = 30,    // ^PQ
  kCmdFieldOrigin = 23,      // ^FO
  kCmdFieldSeparator = 24,   // ^FS
  kCmdImageDelete = 26,      // ^ID
  kCmdImageLoad = 27,        // ^IL
  kCmdImageMove = 28,        // ^IM
  kCmdPrintMode = 29,        // ^PM
  kCmdBlackWhite = 31,       // ^S(CBW,C,
  kCmdMediaDetection = 32,   // ^S(CLM,D,
  kCmdMediaForm = 33,        // ^S(CLM,F,
  kCmdMediaType = 34,        // ^S(CLM,T,
  kCmdResolutionMode = 36,   // ^S(CLR,M,
  kCmdResolutionX = 37,      // ^S(CLR,P,
  kCmdResolutionY = 38,      // ^S(CLR,R,
  kCmdGap = 40,              // ^S(CLS,G,
  kCmdLabelLength = 41,      // ^S(CLS,L,
  kCmdLabelWidth = 42,       // ^S(CLS,P,
  kCmdFinishing = 49,        // ^S(CMF,M,
  kCmdBidirection = 50,      // ^S(CMP,D,
  kCmdPostPrintAction = 52,  // ^S(CMP,M,
  kCmdUnit = 54,             // ^S(CMP,U,
  kCmdDryingTime = 55,       // ^S(CMS,H,
  kCmdSaturation = 56,       // ^S(CPC,A,
  kCmdColorAdjustment = 58,  // ^S(CPC,C,
  kCmdInkProfile = 59,       // ^S(CPC,D,
  kCmdYellow = 62,           // ^S(CPC,L,
  kCmdMagenta = 63,          // ^S(CPC,M,
  kCmdCyan = 64,             // ^S(CPC,N,
  kCmdContrast = 65,         // ^S(CPC,O,
  kCmdBlackRatio = 66,       // ^S(CPC,P,
  kCmdQuality = 67,          // ^S(CPC,Q,
  kCmdBrightness = 68,       // ^S(CPC,R,
  kCmdBuzzer = 69,           // ^S(CUB,S,
  kCmdStartFormat = 70,      // ^XA
  kCmdEndFormat = 71,        // ^XZ
  kCmdDownloadGraphic = 72,  // ~DY
  kCmdEndJob = 73,           // (none)
  kCmdStartJob = 74,         // (none)
  kCmdPause = 75,            // ^PP
  kCmdResolutionZ = 76,      // ^S(CLR,Z,
  kCmdBuzzerAtEnd = 77,      // ^P(MBZ
  kCmdCutAtEnd = 78,         // ^P(MCT
};

inline constexpr size_t kCommandCount = 79;

// Header text of each command; empty headers make inert commands.
extern const char* const kCmdHeaders[kCommandCount];

class CommandTable {
 public:
  CommandTable();
  CCmd& operator[](CmdIndex index) { return commands_[index]; }
  CCmd& at(size_t index) { return commands_[index]; }

 private:
  CCmd commands_[kCommandCount];
};

}  // namespace labeldrv

#endif  // LABELDRV_COMMAND_COMMAND_TABLE_H_
